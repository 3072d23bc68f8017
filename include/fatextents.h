/*
 * fatextents: where a file lies on a FAT16 or FAT32 volume.
 *
 * The host opens a volume by its drive letter, asks for files by their full
 * path and gets back the runs of consecutive clusters that hold each file, in
 * file order. The library reads the raw volume itself and never writes to it.
 *
 * Usable from C and C++. Every function has C linkage and is exported by name.
 */
#ifndef FATEXTENTS_H
#define FATEXTENTS_H

#include <stdint.h>

/* Exported by name with the C calling convention (cdecl on 32-bit Windows). */
#if defined(_WIN32)
#define FATEXTENTS_API
#else
#define FATEXTENTS_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One run of consecutive clusters: StartCluster, StartCluster + 1, ...,
 * StartCluster + ClusterCount - 1, in this order in the file. */
typedef struct FILE_LIST_ENTRY {
  uint32_t StartCluster;
  uint32_t ClusterCount;
} FILE_LIST_ENTRY;

/* The list handed back by GetFATFileExtents: an 8-byte header followed by
 * EntryCount records, one contiguous block of EntryCount * 8 + 8 bytes.
 * Reserved is never read by the library. Release the block with FreeMemory. */
typedef struct FILE_LIST_HEADER {
  uint32_t Reserved;
  uint32_t EntryCount;
} FILE_LIST_HEADER;

/* The first record of a list; the others follow it. */
#define FILE_LIST_ENTRIES(header) ((FILE_LIST_ENTRY*)((FILE_LIST_HEADER*)(header) + 1))

/* Opens the volume of a drive letter (either case). Returns 1 when the volume
 * is open and ready for requests, 0 otherwise: FAT12 is refused, and the FAT
 * type is the one the volume's count of clusters gives (fewer than 65,525
 * FAT16, else FAT32), whatever its type text says. Call ExitGetFATFileExtents
 * afterwards in either case. */
FATEXTENTS_API int InitializeGetFATFileExtents(char driveLetter);

/* Finds the runs of the file or directory at path ("C:\DIR\FILE.TXT") on the
 * open volume. On success returns 1, stores a new list in *list and the file's
 * first cluster in *firstCluster. A non-zero *firstCluster that names a data
 * cluster is used as the file's first cluster and saves the directory walk.
 * On failure returns 0 and leaves *list and *firstCluster unchanged: also for
 * a path whose drive letter (either case) is not the open volume's, for an
 * entry whose first cluster is neither 0 (an empty file) nor a data cluster,
 * for a chain that runs in a circle, and for any read of the volume that
 * delivers fewer bytes than asked. A NULL path, list or firstCluster is
 * refused with 0 before anything is read or allocated. */
FATEXTENTS_API int GetFATFileExtents(const char* path, FILE_LIST_HEADER** list,
                                     uint32_t* firstCluster);

/* Closes the volume and releases its memory. Safe to call at any time. */
FATEXTENTS_API void ExitGetFATFileExtents(void);

/* Releases a list stored by GetFATFileExtents. Does nothing for NULL. */
FATEXTENTS_API void FreeMemory(void* memory);

/* Trace events. The library reports each step it takes as one event; by
 * default nothing receives them. */
typedef enum FATEXTENTS_TRACE_SHAPE {
  FATEXTENTS_TRACE_ENTRY = 1,    /* Text: the operation's name */
  FATEXTENTS_TRACE_EXIT = 2,     /* no Code, no Text */
  FATEXTENTS_TRACE_STATUS = 3,   /* Code, then Text (may be empty) */
  FATEXTENTS_TRACE_ERROR = 4,    /* Text, Code (a system error or -1) */
  FATEXTENTS_TRACE_TEXT = 5,     /* Text alone */
  FATEXTENTS_TRACE_FORMATTED = 6 /* Text: the format with its argument filled in */
} FATEXTENTS_TRACE_SHAPE;

typedef struct FATEXTENTS_TRACE_EVENT {
  int32_t Shape;    /* a FATEXTENTS_TRACE_SHAPE */
  int32_t Code;     /* 0 where the shape has no code */
  const char* Text; /* never NULL; "" where the shape has no text; valid during the call only */
} FATEXTENTS_TRACE_EVENT;

typedef void (*FATEXTENTS_TRACE_SINK)(const FATEXTENTS_TRACE_EVENT* event, void* context);

/* Sends every later trace event to sink, with context passed through. NULL
 * turns tracing off again. */
FATEXTENTS_API void SetDebugTraceSink(FATEXTENTS_TRACE_SINK sink, void* context);

/* ---- The whole volume at once ----
 *
 * The calls below serve the volume opened by InitializeGetFATFileExtents.
 * Each reads what it needs afresh (the FAT once per call), runs on the
 * caller's thread and starts no thread. */

/* The volume's layout and health, filled by GetFATVolumeFacts. The host sets
 * Size to sizeof(FATEXTENTS_VOLUME_FACTS) before the call: a later version
 * of the library may add members at the end, and fills only those that fit
 * in Size bytes. Counts of clusters cover the data clusters 2 to
 * ClusterCount + 1. */
typedef struct FATEXTENTS_VOLUME_FACTS {
  uint32_t Size;    /* in: bytes the host provides; out: bytes filled */
  uint32_t FatType; /* 12, 16 or 32, from the cluster count */
  uint32_t BytesPerSector;
  uint32_t SectorsPerCluster;
  uint32_t ClusterCount;       /* data clusters */
  uint32_t SectorsPerFat;      /* one FAT */
  uint64_t FirstClusterOffset; /* byte offset of cluster 2 from the boot sector */
  uint64_t VolumeBytes;        /* the volume's size as its boot sector gives it */
  uint32_t FatCount;
  uint32_t RootCluster;     /* FAT32; 0 on FAT12/16 */
  uint32_t SerialNumber;    /* BS_VolID */
  char Label[12];           /* BS_VolLab, trailing spaces cut, NUL-terminated */
  uint32_t FreeClusters;    /* entries 0, from the first FAT */
  uint32_t UsedClusters;    /* entries neither 0 nor the bad mark */
  uint32_t BadClusters;     /* entries holding the bad mark */
  uint32_t FsInfoValid;     /* 1 when FAT32's FSInfo sector has its three signatures */
  uint32_t FsInfoFreeCount; /* 0xFFFFFFFF unless valid and at most ClusterCount */
  uint32_t FsInfoNextFree;  /* 0xFFFFFFFF unless valid and a data cluster */
  uint32_t CleanShutdown;   /* FAT entry 1's clean-shutdown bit: 1 clean, 0 dirty */
  uint32_t NoDiskError;     /* FAT entry 1's hard-error bit: 1 no error, 0 error */
  uint32_t BootDirty; /* the boot sector's dirty bit (FAT12/16 byte 37, FAT32 byte 65, bit 0) */
  uint32_t FatsEqual; /* 1 when every FAT copy's entries equal the first's */
  uint32_t FirstFatDifference; /* the lowest cluster whose entry differs; 0xFFFFFFFF when none */
  uint32_t BackupBootState;    /* a FATEXTENTS_BACKUP_BOOT value */
  uint32_t Truncated;          /* 1 when the volume's last sector cannot be read in full */
  uint32_t Reserved;           /* 0 */
} FATEXTENTS_VOLUME_FACTS;

typedef enum FATEXTENTS_BACKUP_BOOT {
  FATEXTENTS_BACKUP_BOOT_NONE = 0,   /* FAT12/16, or BPB_BkBootSec names no reserved sector */
  FATEXTENTS_BACKUP_BOOT_EQUAL = 1,  /* the backup sector equals sector 0 */
  FATEXTENTS_BACKUP_BOOT_DIFFERS = 2 /* it differs, or cannot be read */
} FATEXTENTS_BACKUP_BOOT;

/* Reads the open volume's boot sector, FSInfo, backup boot sector and every
 * FAT copy, and fills *facts with what they say. Returns 1 on success; 0 when
 * no volume is open, facts is NULL, facts->Size is below the size of this
 * first version (120 bytes), the boot sector holds no usable BPB or a read
 * fails (the last sector excepted: see Truncated). */
FATEXTENTS_API int GetFATVolumeFacts(FATEXTENTS_VOLUME_FACTS* facts);

/* The free clusters (FAT entry 0) of the data region as runs, lowest first,
 * in a list released with FreeMemory; the same for the clusters holding the
 * bad-cluster mark. Returns 1 and stores the list in *list (EntryCount 0
 * when there are none); 0, *list unchanged, when no volume is open, list is
 * NULL, or the FAT cannot be read. */
FATEXTENTS_API int GetFATFreeRuns(FILE_LIST_HEADER** list);
FATEXTENTS_API int GetFATBadRuns(FILE_LIST_HEADER** list);

/* What is wrong with an entry's chain, bits of FATEXTENTS_ENTRY.Damage. */
#define FATEXTENTS_DAMAGE_SHORT 0x01u    /* fewer clusters than its size needs */
#define FATEXTENTS_DAMAGE_LONG 0x02u     /* more clusters than its size needs (files) */
#define FATEXTENTS_DAMAGE_BROKEN 0x04u   /* ends on a free or bad entry or leaves the data region */
#define FATEXTENTS_DAMAGE_CIRCULAR 0x08u /* comes back to a cluster of its own */
#define FATEXTENTS_DAMAGE_CROSS_LINKED 0x10u /* runs into a cluster given to an earlier entry */
#define FATEXTENTS_DAMAGE_UNLISTED 0x20u     /* a directory that could not be listed in full */

/* One file or directory, as the enumeration hands it to the callback. Every
 * pointer is borrowed: valid until the callback returns. */
typedef struct FATEXTENTS_ENTRY {
  uint32_t Size;                /* sizeof(FATEXTENTS_ENTRY) of the library; members may be added */
  uint32_t IsDirectory;         /* 1 for a directory, 0 for a file */
  const char* ShortPath;        /* "C:\DIR\FILE.TXT": the 8.3 names as stored, in the volume's OEM
                                   bytes, the form GetFATFileExtents takes */
  const char* LongPath;         /* "C:\Dir\File name.txt" in UTF-8: each long name, or the 8.3 name
                                   decoded in the short-name code page */
  uint32_t Attributes;          /* DIR_Attr */
  uint32_t FileSize;            /* DIR_FileSize; 0 for directories */
  uint32_t FirstCluster;        /* as the entry holds it */
  uint32_t Damage;              /* FATEXTENTS_DAMAGE_* bits; 0 on a sound volume */
  const FILE_LIST_HEADER* Runs; /* the clusters given to this entry, in chain order */
} FATEXTENTS_ENTRY;

/* Returns nonzero to go on with the walk, 0 to stop it. */
typedef int (*FATEXTENTS_ENTRY_CALLBACK)(const FATEXTENTS_ENTRY* entry, void* context);

/* Walks every file and directory of the open volume, the root's entries
 * first in their on-disk order, each directory's contents right after its
 * own entry, and calls callback once for each with context passed through.
 * "." and "..", the volume label and deleted entries are passed over.
 *
 * On a sound volume each entry's runs are what GetFATFileExtents returns for
 * its ShortPath (for an empty file, one record (0, 1)). On a damaged one
 * each cluster is given to the first entry that reaches it: a chain stops
 * before a cluster given already (CROSS_LINKED, or CIRCULAR when it is its
 * own), and a directory is listed only as far as its own clusters go. An
 * entry whose first cluster is neither 0 nor a data cluster has no runs.
 *
 * The callback may make requests of the open volume (GetFATFileExtents and
 * the others); one that closes it, or opens another, ends the walk with 0.
 *
 * Returns 1 when every entry was delivered, 2 when the callback stopped the
 * walk, 0 when no volume is open, callback is NULL, memory ran out, or a
 * read failed (no callback is made for what could not be read). */
FATEXTENTS_API int EnumerateFATEntries(FATEXTENTS_ENTRY_CALLBACK callback, void* context);

#if !defined(_WIN32)
/* A platform without drive letters: says which image file or block device a
 * drive letter (A to Z, either case) stands for; a NULL devicePath removes
 * the binding. Returns 1 on success; 0 for a letter outside A to Z, an empty
 * path, or a path that exists and is neither a regular file nor a block
 * device (a FIFO, a socket, a character device: refused without waiting on
 * it). A binding that is refused leaves the letter bound to nothing. */
FATEXTENTS_API int BindDriveLetter(char driveLetter, const char* devicePath);

/* Binds a drive letter to a part of an image file or block device, such as a
 * partition inside a whole-disk image: length bytes from byte offset on, or
 * everything from offset to the end when length is 0. Every read of the
 * volume, its boot sector first, is made inside that window, which the
 * library sees as a device of its own: byte offset is its byte 0, and a read
 * past its end delivers what lies before the end, or nothing. A NULL
 * devicePath removes the binding. Returns 1 on success; 0, the letter then
 * bound to nothing, for what BindDriveLetter refuses or a window that ends
 * beyond 2^63 - 1 bytes. */
FATEXTENTS_API int BindDriveLetterRange(char driveLetter, const char* devicePath, uint64_t offset,
                                        uint64_t length);

/* Binds a drive letter to a partition of a whole-disk image or block device
 * with an MBR or a GPT, as BindDriveLetterRange would bind its bytes.
 * Partitions are numbered as Linux numbers them: MBR primary partitions 1-4
 * by their slot, logical ones from 5 in the order of their chain, GPT
 * entries from 1 by their slot. Partition 0: the disk's one FAT16/FAT32
 * partition, or the disk itself when it is a FAT volume; a partition named
 * by its number is bound whatever it holds, and the opening tells. Returns 1
 * on success; 0 when the path cannot be opened or is neither a file nor a
 * block device, the table is damaged, the partition is not there or is an
 * extended one, or (for 0) there is no single FAT16/FAT32 partition; a trace
 * error event says which. A NULL devicePath removes the binding. */
FATEXTENTS_API int BindDriveLetterPartition(char driveLetter, const char* devicePath,
                                            unsigned partition);

/* The OEM code page (437, 850, 852, 866, ..., and the double-byte pages 932,
 * 936, 949 and 950) in which 8.3 names are stored on the volumes this process
 * opens; 850 until it is set. A path component written in UTF-8
 * ("C:\NAMES\RÉSUMÉ.TXT", "C:\表\亜ABC.TXT") then finds the 8.3 name whose
 * bytes stand for those characters in that page, in either case. Returns 1
 * when the page is in force, 0 for one that the system cannot convert (the
 * page in force stays). */
FATEXTENTS_API int SetShortNameCodePage(unsigned codePage);
#endif

#ifdef __cplusplus
}
#endif

#endif /* FATEXTENTS_H */

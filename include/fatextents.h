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

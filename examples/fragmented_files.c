/* An example host of the fatextents library: opens a volume, refuses it when
 * its facts say it is unsafe, prints every fragmented file with its runs and
 * then the largest run of free clusters.
 *
 *   fragmented_files VOLUME [PARTITION]     (Linux: an image or a device)
 *
 * Build it against an installed library:
 *   cc fragmented_files.c $(pkg-config --cflags --libs fatextents) -o fragmented_files
 */
#include <fatextents.h>
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

/* Called once for every file and directory; 1 goes on with the walk. */
static int PrintFragmented(const FATEXTENTS_ENTRY* entry, void* context) {
  unsigned long* count = (unsigned long*)context;
  if (entry->IsDirectory || entry->Runs->EntryCount < 2) {
    return 1;
  }
  ++*count;
  printf("%s (%" PRIu32 " bytes, %" PRIu32 " runs):", entry->LongPath, entry->FileSize,
         entry->Runs->EntryCount);
  for (uint32_t i = 0; i < entry->Runs->EntryCount; ++i) {
    const FILE_LIST_ENTRY* run = &FILE_LIST_ENTRIES(entry->Runs)[i];
    printf(" %" PRIu32 "+%" PRIu32, run->StartCluster, run->ClusterCount);
  }
  printf("%s\n", entry->Damage != 0 ? " (damaged)" : "");
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    fprintf(stderr, "usage: %s VOLUME [PARTITION]\n", argv[0]);
    return 2;
  }
  const unsigned partition = argc == 3 ? (unsigned)strtoul(argv[2], NULL, 10) : 0;
  /* Linux: V: stands for the volume (0: the disk's one FAT partition, or the
   * volume itself). A Windows host opens its drive's letter instead. */
  if (!BindDriveLetterPartition('V', argv[1], partition)) {
    fprintf(stderr, "%s: no FAT volume to bind\n", argv[1]);
    return 2;
  }
  int status = 1;
  if (InitializeGetFATFileExtents('V')) {
    FATEXTENTS_VOLUME_FACTS facts = {0};
    facts.Size = sizeof facts;
    if (!GetFATVolumeFacts(&facts)) {
      fprintf(stderr, "%s: its facts cannot be read\n", argv[1]);
    } else if (!facts.CleanShutdown || facts.BootDirty || !facts.FatsEqual || facts.Truncated) {
      fprintf(stderr, "%s: dirty, with FATs that differ, or cut short: not touched\n", argv[1]);
    } else {
      unsigned long fragmented = 0;
      FILE_LIST_HEADER* freeRuns = NULL;
      if (EnumerateFATEntries(PrintFragmented, &fragmented) == 1 && GetFATFreeRuns(&freeRuns)) {
        FILE_LIST_ENTRY largest = {0, 0};
        for (uint32_t i = 0; i < freeRuns->EntryCount; ++i) {
          if (FILE_LIST_ENTRIES(freeRuns)[i].ClusterCount > largest.ClusterCount) {
            largest = FILE_LIST_ENTRIES(freeRuns)[i];
          }
        }
        FreeMemory(freeRuns);
        printf("%lu fragmented files; largest free run: %" PRIu32 " clusters from cluster %" PRIu32
               " (%" PRIu32 "-byte clusters)\n",
               fragmented, largest.ClusterCount, largest.StartCluster,
               facts.BytesPerSector * facts.SectorsPerCluster);
        status = 0;
      } else {
        fprintf(stderr, "%s: the walk failed\n", argv[1]);
      }
    }
  } else {
    fprintf(stderr, "%s: not a FAT16 or FAT32 volume that can be read\n", argv[1]);
  }
  ExitGetFATFileExtents(); /* also after a failed opening */
  return status;
}

/* A program linked the MSVC way against fatextents.lib and nothing else: no
 * C runtime, no LoadLibrary; the loader finds fatextents.dll beside the .exe
 * through the import library's entries, so a wrong symbol or import name in
 * fatextents.lib stops the program before it starts. Built by wine_tests.sh
 * with clang for a *-windows-msvc target and linked with lld-link:
 *
 *   clang --target=i686-pc-windows-msvc -ffreestanding -DDRIVE="'D'"
 *         -DFILE_PATH="\"D:\\\\DIR\\\\FILE.DAT\"" -DFIRST_CLUSTER=123 -DRUNS=2 -c ...
 *
 * The process's exit code tells what happened: 0 when FILE_PATH has
 * FIRST_CLUSTER as its first cluster and RUNS runs; otherwise the step that
 * failed. */
#include "fatextents.h"

enum { kOk = 0, kOpenFailed = 10, kRequestFailed = 11, kWrongFirstCluster = 12, kWrongRuns = 13 };

/* The process's entry point, called as a WINAPI function with the PEB. */
int __stdcall Start(void* peb) {
  (void)peb;
  SetDebugTraceSink(0, 0);
  if (!InitializeGetFATFileExtents(DRIVE)) {
    ExitGetFATFileExtents();
    return kOpenFailed;
  }
  FILE_LIST_HEADER* list = 0;
  uint32_t first = 0;
  if (!GetFATFileExtents(FILE_PATH, &list, &first)) {
    ExitGetFATFileExtents();
    return kRequestFailed;
  }
  const uint32_t runs = list->EntryCount;
  FreeMemory(list);
  ExitGetFATFileExtents();
  if (first != FIRST_CLUSTER) return kWrongFirstCluster;
  return runs == RUNS ? kOk : kWrongRuns;
}

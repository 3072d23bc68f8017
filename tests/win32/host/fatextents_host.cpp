// A Win32 host that drives the DLL the way a defragmenter does: it loads the
// library by path, finds the exported functions by name, opens a drive, asks
// for files, passes first clusters back, frees every list and closes.
//
// Usage: fatextents_host DLL COMMAND...
//   open X        open drive X; prints "open X <result>"
//   close         close the volume; prints "close"
//   files LIST    one request per line of the file LIST (a path per line);
//                 prints "<path> <first cluster> <runs>" or "<path> FAIL"
//   path P        one request for P, printed the same way
//   short P       what the system answers for P as its short form, and that
//                 form as the library walks it; prints "short <answer> <hex>"
//                 or "short FAIL <error>"
//   trace on|off  print the library's trace events as "trace <shape> <code> <text>"
//   entries       every entry through EnumerateFATEntries, printed as "files"
//                 prints a path ("<long path> <first cluster> <runs>"), then
//                 "entries <result> <count>"; each entry's runs must be what
//                 GetFATFileExtents gives for its 8.3 path (one shorter than
//                 MAX_PATH: the system refuses longer ones)
//   facts         GetFATVolumeFacts as "facts <result> type=.. clusters=..
//                 free=.. used=.. bad=.. fats=.. backup=.. dirty=.. cut=.."
//   free          GetFATFreeRuns as "free <result> <clusters> <runs>"
//
// Runs print as "<a-b>" or "<a>", separated by blanks, as mshowfat prints
// them; an empty list prints nothing after the first cluster. Every
// successful request is asked a second time with its first cluster passed
// back, and both lists must agree. A failed request must leave the host's
// list pointer and cluster variable as they were. The exit code is 0 when
// every such check held, 1 otherwise, 2 for a usage or loading error.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fatextents.h"

namespace {

struct Library {
  decltype(&InitializeGetFATFileExtents) Initialize = nullptr;
  decltype(&GetFATFileExtents) GetExtents = nullptr;
  decltype(&ExitGetFATFileExtents) Exit = nullptr;
  decltype(&FreeMemory) Free = nullptr;
  decltype(&SetDebugTraceSink) SetTraceSink = nullptr;
  decltype(&GetFATVolumeFacts) Facts = nullptr;
  decltype(&GetFATFreeRuns) FreeRuns = nullptr;
  decltype(&GetFATBadRuns) BadRuns = nullptr;
  decltype(&EnumerateFATEntries) Enumerate = nullptr;
};

// GetProcAddress gives a FARPROC; the cast through void* to the exported
// function's own type is the usual way to call it.
template <typename Function>
bool Resolve(HMODULE hModule, const char* name, Function* pFunction) {
  FARPROC address = GetProcAddress(hModule, name);
  if (address == nullptr) {
    std::fprintf(stderr, "GetProcAddress(%s) failed: %lu\n", name, GetLastError());
    return false;
  }
  *pFunction = reinterpret_cast<Function>(reinterpret_cast<void*>(address));
  return true;
}

void PrintTraceEvent(const FATEXTENTS_TRACE_EVENT* event, void* /*context*/) {
  std::printf("trace %d %d %s\n", static_cast<int>(event->Shape), static_cast<int>(event->Code),
              event->Text);
}

std::string FormatRuns(const FILE_LIST_HEADER* pList) {
  std::string runs;
  // The records follow the header in the same block.
  const auto* entries = reinterpret_cast<const FILE_LIST_ENTRY*>(pList + 1);
  for (std::uint32_t i = 0; i < pList->EntryCount; ++i) {
    const unsigned long first = entries[i].StartCluster;
    const unsigned long last = first + entries[i].ClusterCount - 1;
    char run[48];
    if (entries[i].ClusterCount == 1) {
      std::snprintf(run, sizeof run, "%s<%lu>", i == 0 ? "" : " ", first);
    } else {
      std::snprintf(run, sizeof run, "%s<%lu-%lu>", i == 0 ? "" : " ", first, last);
    }
    runs += run;
  }
  return runs;
}

// One request as a defragmenter makes it, then the same file again with the
// first cluster it learned, which must give the same list.
bool Request(const Library& lib, const std::string& path) {
  FILE_LIST_HEADER sentinelList{};
  FILE_LIST_HEADER* pList = &sentinelList;
  std::uint32_t firstCluster = 0;
  if (lib.GetExtents(path.c_str(), &pList, &firstCluster) == 0) {
    std::printf("%s FAIL\n", path.c_str());
    if (pList != &sentinelList || firstCluster != 0) {
      std::fprintf(stderr, "%s: a failed request changed the host's variables\n", path.c_str());
      return false;
    }
    return true;
  }
  if (pList == nullptr || pList == &sentinelList) {
    std::fprintf(stderr, "%s: success without a list\n", path.c_str());
    return false;
  }
  const std::string runs = FormatRuns(pList);
  std::printf("%s %lu%s%s\n", path.c_str(), static_cast<unsigned long>(firstCluster),
              runs.empty() ? "" : " ", runs.c_str());
  lib.Free(pList);

  bool ok = true;
  if (firstCluster != 0) {
    FILE_LIST_HEADER* pAgain = nullptr;
    std::uint32_t passedBack = firstCluster;
    if (lib.GetExtents(path.c_str(), &pAgain, &passedBack) == 0) {
      std::fprintf(stderr, "%s: failed with its first cluster %lu passed back\n", path.c_str(),
                   static_cast<unsigned long>(firstCluster));
      return false;
    }
    if (passedBack != firstCluster || FormatRuns(pAgain) != runs) {
      std::fprintf(stderr, "%s: first cluster passed back gave cluster %lu, runs %s\n",
                   path.c_str(), static_cast<unsigned long>(passedBack),
                   FormatRuns(pAgain).c_str());
      ok = false;
    }
    lib.Free(pAgain);
  }
  return ok;
}

// The short form of a path as GetShortPathNameA answers it, in the ANSI code
// page, and the bytes that the library matches against the volume's 8.3
// names: that form upper-cased and turned into the OEM code page.
void PrintShortPath(const char* path) {
  char shortPath[MAX_PATH + 1];
  const DWORD length = GetShortPathNameA(path, shortPath, sizeof shortPath);
  if (length == 0 || length >= sizeof shortPath) {
    std::printf("short FAIL %lu\n", GetLastError());
    return;
  }
  std::printf("short %s ", shortPath);
  CharUpperA(shortPath);
  CharToOemA(shortPath, shortPath);
  for (const char* p = shortPath; *p != '\0'; ++p) {
    std::printf("%02X", static_cast<unsigned char>(*p));
  }
  std::printf("\n");
}

struct WalkState {
  const Library* lib;
  unsigned long count;
  bool ok;
};

// One entry of the enumeration: printed, and held against a request for its
// 8.3 path, which comes in the OEM code page while the request takes the
// ANSI one.
int TakeEntry(const FATEXTENTS_ENTRY* entry, void* context) {
  auto* state = static_cast<WalkState*>(context);
  ++state->count;
  const std::string runs = FormatRuns(entry->Runs);
  std::printf("%s %lu%s%s\n", entry->LongPath, static_cast<unsigned long>(entry->FirstCluster),
              runs.empty() ? "" : " ", runs.c_str());
  if (entry->Size != sizeof(FATEXTENTS_ENTRY) || entry->Damage != 0) {
    std::fprintf(stderr, "%s: size %lu, damage %lu\n", entry->LongPath,
                 static_cast<unsigned long>(entry->Size),
                 static_cast<unsigned long>(entry->Damage));
    state->ok = false;
  }
  // A path of MAX_PATH characters or more cannot be asked for: the system's
  // short-path call refuses it.
  if (std::strlen(entry->ShortPath) >= MAX_PATH) {
    return 1;
  }
  char ansi[MAX_PATH + 1];
  std::snprintf(ansi, sizeof ansi, "%s", entry->ShortPath);
  OemToCharA(ansi, ansi);
  FILE_LIST_HEADER* pList = nullptr;
  std::uint32_t firstCluster = 0;
  if (state->lib->GetExtents(ansi, &pList, &firstCluster) == 0) {
    const bool ascii =
        std::all_of(entry->ShortPath, entry->ShortPath + std::strlen(entry->ShortPath),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) {
      // Wine's GetShortPathNameA gives a non-ASCII name a short form of its
      // own, which the volume does not hold (the oem_short_name case).
      std::printf("unchecked %s\n", entry->LongPath);
      return 1;
    }
    std::fprintf(stderr, "%s: its 8.3 path %s gives no list\n", entry->LongPath, ansi);
    state->ok = false;
    return 1;
  }
  if (FormatRuns(pList) != runs || firstCluster != entry->FirstCluster) {
    std::fprintf(stderr, "%s: its 8.3 path %s gives %lu %s\n", entry->LongPath, ansi,
                 static_cast<unsigned long>(firstCluster), FormatRuns(pList).c_str());
    state->ok = false;
  }
  state->lib->Free(pList);
  return 1;
}

bool Enumerate(const Library& lib) {
  WalkState state{&lib, 0, true};
  const int result = lib.Enumerate(TakeEntry, &state);
  std::printf("entries %d %lu\n", result, state.count);
  return state.ok;
}

void PrintFacts(const Library& lib) {
  FATEXTENTS_VOLUME_FACTS facts{};
  facts.Size = sizeof facts;
  const int result = lib.Facts(&facts);
  std::printf(
      "facts %d type=%lu clusters=%lu free=%lu used=%lu bad=%lu fats=%lu backup=%lu dirty=%lu "
      "cut=%lu serial=%08lX label=%s\n",
      result, static_cast<unsigned long>(facts.FatType),
      static_cast<unsigned long>(facts.ClusterCount),
      static_cast<unsigned long>(facts.FreeClusters),
      static_cast<unsigned long>(facts.UsedClusters), static_cast<unsigned long>(facts.BadClusters),
      static_cast<unsigned long>(facts.FatsEqual),
      static_cast<unsigned long>(facts.BackupBootState),
      static_cast<unsigned long>(facts.BootDirty != 0 || facts.CleanShutdown == 0),
      static_cast<unsigned long>(facts.Truncated), static_cast<unsigned long>(facts.SerialNumber),
      facts.Label);
}

void PrintFreeRuns(const Library& lib) {
  FILE_LIST_HEADER* pList = nullptr;
  const int result = lib.FreeRuns(&pList);
  if (result == 0) {
    std::printf("free 0\n");
    return;
  }
  unsigned long clusters = 0;
  const auto* entries = reinterpret_cast<const FILE_LIST_ENTRY*>(pList + 1);
  for (std::uint32_t i = 0; i < pList->EntryCount; ++i) {
    clusters += entries[i].ClusterCount;
  }
  std::printf("free %d %lu %s\n", result, clusters, FormatRuns(pList).c_str());
  lib.Free(pList);
}

bool RequestAll(const Library& lib, const char* listPath) {
  std::FILE* file = std::fopen(listPath, "r");
  if (file == nullptr) {
    std::fprintf(stderr, "cannot open %s\n", listPath);
    return false;
  }
  bool ok = true;
  char line[1024];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    std::size_t length = std::strcspn(line, "\r\n");
    line[length] = '\0';
    if (length != 0) {
      ok = Request(lib, line) && ok;
    }
  }
  std::fclose(file);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DLL COMMAND...\n", argv[0]);
    return 2;
  }
  HMODULE hModule = LoadLibraryA(argv[1]);
  if (hModule == nullptr) {
    std::fprintf(stderr, "LoadLibraryA(%s) failed: %lu\n", argv[1], GetLastError());
    return 2;
  }
  Library lib;
  if (!Resolve(hModule, "InitializeGetFATFileExtents", &lib.Initialize) ||
      !Resolve(hModule, "GetFATFileExtents", &lib.GetExtents) ||
      !Resolve(hModule, "ExitGetFATFileExtents", &lib.Exit) ||
      !Resolve(hModule, "FreeMemory", &lib.Free) ||
      !Resolve(hModule, "SetDebugTraceSink", &lib.SetTraceSink) ||
      !Resolve(hModule, "GetFATVolumeFacts", &lib.Facts) ||
      !Resolve(hModule, "GetFATFreeRuns", &lib.FreeRuns) ||
      !Resolve(hModule, "GetFATBadRuns", &lib.BadRuns) ||
      !Resolve(hModule, "EnumerateFATEntries", &lib.Enumerate)) {
    return 2;
  }
  // A host may hand back a null list; nothing happens.
  lib.Free(nullptr);

  bool ok = true;
  for (int i = 2; i < argc; ++i) {
    const std::string command = argv[i];
    const bool hasArgument = i + 1 < argc;
    if (command == "open" && hasArgument) {
      const char letter = argv[++i][0];
      std::printf("open %c %d\n", letter, lib.Initialize(letter));
    } else if (command == "close") {
      lib.Exit();
      std::printf("close\n");
    } else if (command == "files" && hasArgument) {
      ok = RequestAll(lib, argv[++i]) && ok;
    } else if (command == "path" && hasArgument) {
      ok = Request(lib, argv[++i]) && ok;
    } else if (command == "short" && hasArgument) {
      PrintShortPath(argv[++i]);
    } else if (command == "entries") {
      ok = Enumerate(lib) && ok;
    } else if (command == "facts") {
      PrintFacts(lib);
    } else if (command == "free") {
      PrintFreeRuns(lib);
    } else if (command == "trace" && hasArgument) {
      const bool on = std::strcmp(argv[++i], "on") == 0;
      lib.SetTraceSink(on ? PrintTraceEvent : nullptr, nullptr);
    } else {
      std::fprintf(stderr, "unknown command %s\n", command.c_str());
      return 2;
    }
    std::fflush(stdout);
  }
  if (FreeLibrary(hModule) == 0) {
    std::fprintf(stderr, "FreeLibrary failed: %lu\n", GetLastError());
    ok = false;
  }
  return ok ? 0 : 1;
}

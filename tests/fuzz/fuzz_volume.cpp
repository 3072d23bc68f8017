// Fuzz target: arbitrary bytes as a whole volume (boot sector, FATs and
// directories together) and arbitrary paths, driven through the exported
// functions as a host drives them: open, several requests, first clusters
// passed back, close, and sometimes a second opening.
//
// Input: one byte of flags, a 32-bit first-cluster hint (little-endian), up
// to four '|'-separated paths ended by a NUL, then the volume image.
//   flags bits 0-1  how the system answers the short-path question:
//                   0 resolved on the image by the Linux short-path service,
//                   1 the path as given, 2 refused as a file the system holds
//                   open (the paging-file rule), 3 a form longer than fits
//         bit 2     the first request passes the hint as its first cluster
//         bit 3     every path is asked again with the first cluster found for it
//         bit 4     the volume is opened twice without a close in between
//         bit 5     after the close, opened again and the first path asked again
//         bit 6     a failing device as well: one platform call fails, or one
//                   read comes back short, chosen by the hint's upper bits
//                   (bits 8-10 the operation, 11-16 which call, 17-26 how
//                   many bytes a short read delivers; operation 6 or 7 is a
//                   short read)
//
// Properties checked: a failed request leaves the host's list pointer and
// cluster variable as they were; a list holds EntryCount records (ASan sees a
// short block), its runs follow the FAT as the image holds it and end where
// the chain ends (unless a read came back short, which leaves a buffer as it
// was); every list and page buffer comes back; the image is not changed by a
// whole session.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/vol_data.h"
#include "fatextents.h"
#include "fuzz_check.h"
#include "ondisk/byte_order.h"
#include "support/memory_platform.h"
#include "volume/fat_table.h"

namespace {

using fatextents::VolData;
using fatextents::testing::FaultInjector;
using fatextents::testing::MemoryPlatform;
using fatextents::testing::Op;

constexpr std::size_t kMaxPathBytes = 1024;
constexpr std::size_t kMaxRequests = 4;

struct Input {
  std::uint8_t flags = 0;
  std::uint32_t hint = 0;
  std::vector<std::string> paths;
  std::vector<std::uint8_t> image;
};

bool Parse(const std::uint8_t* data, std::size_t size, Input* input) {
  if (size < 5) {
    return false;
  }
  input->flags = data[0];
  input->hint = fatextents::LoadLe32(data + 1);
  const std::size_t searched = std::min(size - 5, kMaxPathBytes);
  const auto* begin = reinterpret_cast<const char*>(data + 5);
  const void* nul = std::memchr(begin, '\0', searched);
  if (nul == nullptr) {
    return false;
  }
  const std::string all(begin, static_cast<const char*>(nul));
  std::size_t start = 0;
  while (input->paths.size() < kMaxRequests) {
    const std::size_t bar = all.find('|', start);
    input->paths.push_back(all.substr(start, bar == std::string::npos ? bar : bar - start));
    if (bar == std::string::npos) {
      break;
    }
    start = bar + 1;
  }
  const std::size_t imageStart = 5 + all.size() + 1;
  input->image.assign(data + imageStart, data + size);
  return true;
}

// The FAT entry of a cluster as the library's copy holds it after a full
// read: the first FAT's bytes where the image has them, zeros beyond the
// image's end, and 0 for a cluster past the copy's entries.
std::uint32_t EntryInImage(const std::vector<std::uint8_t>& image, std::uint32_t cluster) {
  if (cluster >= VolData.FatEntryCount) {
    return 0;
  }
  const std::uint64_t width = VolData.IsFAT32 != 0 ? 4 : 2;
  const std::uint64_t offset = static_cast<std::uint64_t>(VolData.ReservedSectors) *
                                   static_cast<std::uint64_t>(VolData.BytesPerSector) +
                               cluster * width;
  std::uint8_t bytes[4] = {};
  for (std::uint64_t i = 0; i < width; ++i) {
    if (offset + i < image.size()) {
      bytes[i] = image[static_cast<std::size_t>(offset + i)];
    }
  }
  return VolData.IsFAT32 != 0 ? fatextents::LoadLe32(bytes) & 0x0FFFFFFFu
                              : fatextents::LoadLe16(bytes);
}

// False once a read has come back short: the FAT copy may then hold what an
// earlier read left in it rather than the image's bytes.
bool g_fatCopyIsImage = true;

void CheckList(const FILE_LIST_HEADER* pList, std::uint32_t firstCluster,
               const std::vector<std::uint8_t>& image) {
  FUZZ_CHECK(pList != nullptr);
  FUZZ_CHECK(pList->EntryCount >= 1);
  const FILE_LIST_ENTRY* pEntries = FILE_LIST_ENTRIES(pList);
  FUZZ_CHECK(pEntries[0].StartCluster == firstCluster);
  std::uint64_t clusters = 0;
  for (std::uint32_t i = 0; i < pList->EntryCount; ++i) {
    const FILE_LIST_ENTRY& run = pEntries[i];
    FUZZ_CHECK(run.ClusterCount >= 1);
    if (i > 0) {
      FUZZ_CHECK(fatextents::IsValidCluster(run.StartCluster) != 0);
      FUZZ_CHECK(static_cast<std::uint64_t>(run.StartCluster) + run.ClusterCount <=
                 VolData.ClusterLimit);
    }
    clusters += run.ClusterCount;
    if (!g_fatCopyIsImage) {
      continue;
    }
    const std::uint32_t last = run.StartCluster + (run.ClusterCount - 1);
    for (std::uint32_t c = run.StartCluster; c != last; ++c) {
      FUZZ_CHECK(EntryInImage(image, c) == c + 1);
    }
    const std::uint32_t next = EntryInImage(image, last);
    if (i + 1 < pList->EntryCount) {
      FUZZ_CHECK(next == pEntries[i + 1].StartCluster);
    } else {
      FUZZ_CHECK(fatextents::IsValidCluster(next) == 0);
    }
  }
  // No more clusters than a sound chain can hold, the first one aside.
  const std::uint32_t limit = VolData.ClusterLimit;
  FUZZ_CHECK(clusters <= (limit > 2 ? limit - 2 : 0) + 1ull);
}

void InstallShortPath(MemoryPlatform& platform, const Input& input) {
  const std::uint8_t mode = input.flags & 3u;
  const std::uint32_t extra = input.hint & 0xFFu;
  if (mode == 0) {
    return;  // the default: the Linux short-path service on the image
  }
  platform.SetShortPath([mode, extra](const char* longPath, char* out, std::uint32_t size,
                                      std::uint32_t* pError) -> std::uint32_t {
    const auto length = static_cast<std::uint32_t>(std::strlen(longPath));
    if (mode == 2) {
      *pError = fatextents::kErrorAccessDenied;
      return 0;
    }
    if (mode == 3) {
      return size + extra;  // needs more room; nothing written
    }
    if (length >= size) {
      return length + 1;
    }
    std::memcpy(out, longPath, length + 1);
    return length;
  });
}

// One request with the host's checks around it. Returns the first cluster
// found, or the value passed in when the request failed.
std::uint32_t Request(MemoryPlatform& platform, const std::string& path, std::uint32_t cluster,
                      const std::vector<std::uint8_t>& image) {
  auto* const untouchedList = reinterpret_cast<FILE_LIST_HEADER*>(&platform);
  FILE_LIST_HEADER* pList = untouchedList;
  const std::uint32_t passed = cluster;
  const int result = GetFATFileExtents(path.c_str(), &pList, &cluster);
  // FATEXTENTS_FUZZ_VERBOSE=1 shows what each request of a replayed input
  // gave, to see that a seed reaches what it was made for.
  static const bool verbose = std::getenv("FATEXTENTS_FUZZ_VERBOSE") != nullptr;
  if (verbose) {
    (void)std::fprintf(stderr, "request \"%s\" cluster %u: result %d, first cluster %u, %u runs\n",
                       path.c_str(), passed, result, cluster, result == 1 ? pList->EntryCount : 0u);
  }
  if (result == 0) {
    FUZZ_CHECK(pList == untouchedList);
    FUZZ_CHECK(cluster == passed);
    return passed;
  }
  FUZZ_CHECK(result == 1);
  FUZZ_CHECK(pList != untouchedList);
  CheckList(pList, cluster, image);
  if (passed != 0 && fatextents::IsValidCluster(passed) != 0) {
    FUZZ_CHECK(cluster == passed);  // a valid first cluster is used unchanged
  }
  FreeMemory(pList);
  FUZZ_CHECK(platform.OutstandingLists() == 0);
  return cluster;
}

void Session(MemoryPlatform& platform, const Input& input) {
  const std::vector<std::uint8_t>& image = platform.Image('C');
  if (InitializeGetFATFileExtents((input.flags & 0x10u) != 0 ? 'C' : 'c') == 1 &&
      (input.flags & 0x10u) != 0) {
    InitializeGetFATFileExtents('c');
  }
  if (VolData.pFatBuffer == nullptr) {
    // A failed opening: a request still fails cleanly.
    Request(platform, input.paths[0], 0, image);
    return;
  }
  std::vector<std::uint32_t> found;
  for (std::size_t i = 0; i < input.paths.size(); ++i) {
    const std::uint32_t cluster = i == 0 && (input.flags & 0x04u) != 0 ? input.hint : 0;
    found.push_back(Request(platform, input.paths[i], cluster, image));
  }
  if ((input.flags & 0x08u) != 0) {
    // A host that kept the first clusters passes them back.
    for (std::size_t i = 0; i < input.paths.size(); ++i) {
      Request(platform, input.paths[i], found[i], image);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input;
  if (!Parse(data, size, &input)) {
    return -1;  // not kept in the corpus
  }
  std::size_t traced = 0;
  SetDebugTraceSink(fatextents::fuzz::ReadingSink, &traced);
  {
    MemoryPlatform platform;
    platform.SetImage('C', input.image);
    fatextents::fuzz::CappedAllocations capped(platform);
    InstallShortPath(platform, input);
    {
      std::optional<FaultInjector> faults;
      g_fatCopyIsImage = true;
      if ((input.flags & 0x40u) != 0) {
        faults.emplace();
        const std::uint32_t op = (input.hint >> 8) & 7u;
        const int n = static_cast<int>((input.hint >> 11) & 63u) + 1;
        if (op < 6) {
          faults->FailNth(static_cast<Op>(op), n, fatextents::kErrorReadFault);
        } else {
          faults->ShortReadNth(n, (input.hint >> 17) & 0x3FFu);
          g_fatCopyIsImage = false;
        }
      }
      Session(platform, input);
      ExitGetFATFileExtents();
      if ((input.flags & 0x20u) != 0) {
        Session(platform, input);
        ExitGetFATFileExtents();
      }
    }

    FUZZ_CHECK(platform.OutstandingPages() == 0);
    FUZZ_CHECK(platform.OutstandingLists() == 0);
    FUZZ_CHECK(platform.OpenHandles() == 0);
    FUZZ_CHECK(platform.badFrees == 0);
    FUZZ_CHECK(platform.Image('C') == input.image);  // nothing written
  }
  SetDebugTraceSink(nullptr, nullptr);
  return 0;
}

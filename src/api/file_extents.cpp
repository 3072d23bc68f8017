// The file extents request and the release of its list.
#include <cstring>

#include "core/debug_trace.h"
#include "core/host_texts.h"
#include "core/vol_data.h"
#include "fatextents.h"
#include "files/extent_list.h"
#include "files/path_resolution.h"
#include "volume/fat_table.h"

namespace {

constexpr std::uint32_t kShortPathChars = 261;  // 260 characters and the NUL

// The paging file, which the system holds open: its short form cannot be
// asked for, and in the root directory its name is its own 8.3 form.
constexpr const char* kPagingFileName = "\\pagefile.sys";
constexpr std::size_t kPagingFilePathLength = 15;  // "C:" and the name

// True when path starts with the drive letter (either case) and a colon.
bool IsOnDrive(const char* path, char upperLetter) {
  const auto first = static_cast<unsigned char>(path[0]);
  const auto upper = static_cast<char>(first >= 'a' && first <= 'z' ? first - ('a' - 'A') : first);
  return upper == upperLetter && path[1] == ':';
}

}  // namespace

using fatextents::VolData;
namespace HostText = fatextents::HostText;
using fatextents::DebugTrace::Error;

extern "C" FATEXTENTS_API int GetFATFileExtents(const char* path, FILE_LIST_HEADER** list,
                                                uint32_t* firstCluster) {
  // Refused before anything is asked of the system or read from the volume,
  // so that nothing is allocated for a list that could not be stored.
  if (path == nullptr) {
    Error(HostText::kGetFATFileExtentsInvalidParameterPathNULL, -1);
    return 0;
  }
  if (list == nullptr) {
    Error(HostText::kGetFATFileExtentsInvalidParameterListNULL, -1);
    return 0;
  }
  if (firstCluster == nullptr) {
    Error(HostText::kGetFATFileExtentsInvalidParameterFirstClusterNULL, -1);
    return 0;
  }
  // A path on another drive would be answered from whatever the open
  // volume holds under the same short name. Nothing is asked of the system
  // for it.
  if (VolData.DriveLetter != 0 && !IsOnDrive(path, VolData.DriveLetter)) {
    Error(HostText::kGetFATFileExtentsPathNotOnTheOpenVolumeSDrive, -1);
    return 0;
  }
  const fatextents::PlatformOps& platform = fatextents::Platform();
  char shortPath[kShortPathChars];
  const std::uint32_t shortLength = platform.GetShortPath(path, shortPath, kShortPathChars);
  const std::uint32_t lastError = platform.LastError();
  const std::size_t pathLength = std::strlen(path);

  if (shortLength == 0) {
    if (lastError != fatextents::kErrorAccessDenied) {
      Error(HostText::kGetFATFileExtentsGetShortPathNameFailedOtherThanAccessVio, -1);
      return 0;
    }
    if (std::strstr(path, kPagingFileName) == nullptr) {
      Error(HostText::kGetFATFileExtentsPagefileNotUsingStandardName, -1);
      return 0;
    }
    if (pathLength != kPagingFilePathLength) {
      Error(HostText::kGetFATFileExtentsPagefileSysNotInRootDir, -1);
      return 0;
    }
    std::memcpy(shortPath, path, pathLength + 1);
  } else if (shortLength >= kShortPathChars) {
    // The short form needs more room than 260 characters: nothing was written.
    Error(HostText::kGetFATFileExtentsGetShortPathNameShortPathLongerThan260Characters, -1);
    return 0;
  }
  platform.UpperCase(shortPath);
  // The walk matches 8.3 names byte for byte, in the volume's OEM bytes.
  platform.ConvertToOem(shortPath);

  if (fatextents::ReadInvalidFAT(nullptr) == 0) {
    Error(HostText::kGetFATPageFileExtentsReadInvalidFATFailed, -1);
    return 0;
  }

  // A first cluster from the host saves the walk; it is tested for its range
  // only, not compared with the path.
  std::uint32_t cluster = *firstCluster;
  if (cluster == 0 || fatextents::IsValidCluster(cluster) == 0) {
    if (fatextents::GetFirstCluster(shortPath, &cluster) == 0) {
      Error(HostText::kGetFATFileExtentsGetFirstCluster, -1);
      return 0;
    }
  }

  // The host's variables change only once the whole request has succeeded.
  FILE_LIST_HEADER* pList = nullptr;
  if (fatextents::BuildFileList(&pList, cluster) == 0) {
    Error(HostText::kGetFATFileExtentsBuildFileList, -1);
    return 0;
  }
  *firstCluster = cluster;
  *list = pList;
  return 1;
}

extern "C" FATEXTENTS_API void FreeMemory(void* memory) { fatextents::Platform().FreeList(memory); }

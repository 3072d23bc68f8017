// `fatextents runs`: the runs of files, asked of the library through its
// exported functions exactly as a host asks.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fatextents::tool {

struct FileRuns {
  std::string path;       // as given
  std::string shortPath;  // "C:\DCIM\LONGNA~1.JPG", decoded from the code page to UTF-8
  // The short path's OEM bytes when some byte stands for no character in
  // the code page (U+FFFD in shortPath); empty otherwise.
  std::string lossyShortPath;
  std::uint32_t firstCluster = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> extents;     // (start, count)
  std::vector<std::pair<std::uint64_t, std::uint64_t>> byteRanges;  // (offset, length)
};

struct PathError {
  std::string path;
  std::string message;
};

// A path as the command takes it ("/DCIM/x.jpg", "DCIM/x.jpg", "C:\DCIM\x.jpg")
// in the library's form on drive: "C:\DCIM\x.jpg". Any drive letter given is
// replaced by drive.
std::string ToLibraryPath(const std::string& path, char drive);

// Why a path cannot be found, from the short-path lookup's error code: "no
// such file or directory", "no such directory on the path", ...
std::string NotFoundMessage(std::uint32_t lastError);

}  // namespace fatextents::tool

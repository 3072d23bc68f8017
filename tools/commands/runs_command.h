// `fatextents runs`: the runs of files, asked of the library through its
// exported functions exactly as a host asks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fatview/geometry.h"
#include "model/volume_model.h"
#include "output/file_facts.h"

namespace fatextents::tool {

// The FAT12/16 root directory's region: the sectors between the FATs and
// the data clusters that hold it, which no cluster number names.
struct RootRegion {
  std::uint32_t firstSector = 0;  // counted from the volume's boot sector, as BPB fields are
  std::uint32_t sectors = 0;
  std::uint64_t offset = 0;  // byte offset into VOLUME as given (a partition's offset added)
  std::uint64_t length = 0;  // bytes: sectors * bytes per sector
};

// A file or directory that `runs` found: its entry as the volume holds it
// and its runs as the library returned them.
struct FileRuns {
  std::string path;       // "/DCIM/Long name.jpg": the names of the entries, whatever was typed
  std::string textPath;   // path for a terminal, each name escaped on its own
  std::string rawName;    // the last name's bytes as stored when it did not decode whole
  std::string shortPath;  // "C:\DCIM\LONGNA~1.JPG", decoded from the code page to UTF-8
  // The short path's OEM bytes when some byte stands for no character in
  // the code page (U+FFFD in shortPath); empty otherwise.
  std::string rawShortPath;
  bool directory = false;
  std::uint32_t size = 0;
  std::uint32_t firstCluster = 0;
  std::vector<ClusterRun> extents;  // empty for a file without clusters
  // The FAT16 root asked for alone: no runs, the region instead.
  std::optional<RootRegion> rootRegion;

  FileFacts Facts() const {
    return {path, rawName, shortPath, rawShortPath, directory, size, firstCluster, extents};
  }
};

struct PathError {
  std::string path;
  std::string message;
};

// The region of the FAT16 root directory of a volume with this layout that
// lies offset bytes into VOLUME.
RootRegion RootRegionOf(const fatview::Geometry& layout, std::uint64_t offset);

// What `runs` says on stderr when a file's chain, as the library returned
// its runs, disagrees with its size: "2000 bytes need 4 clusters of 512
// bytes, the chain has 3". Empty when it agrees. Runs that start on no data
// cluster hold no clusters.
std::string ChainSizeDisagreement(const fatview::Geometry& layout, std::uint32_t size,
                                  std::span<const ClusterRun> extents);

// A path as the command takes it ("/DCIM/x.jpg", "DCIM/x.jpg", "C:\DCIM\x.jpg")
// in the library's form on drive: "C:\DCIM\x.jpg". Any drive letter given is
// replaced by drive.
std::string ToLibraryPath(const std::string& path, char drive);

// Why a path cannot be found, from the short-path lookup's error code: "no
// such file or directory", "no such directory on the path", ...
std::string NotFoundMessage(std::uint32_t lastError);

}  // namespace fatextents::tool

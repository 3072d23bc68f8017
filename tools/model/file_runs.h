// What `runs` finds of a path: the file's entry and its runs as the
// library returned them (FileRuns), or why the path was not found
// (PathError); the FAT16 root's region, which no cluster holds.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fatview/geometry.h"
#include "model/file_record.h"
#include "model/volume_model.h"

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
  std::uint64_t size = 0;
  std::uint32_t firstCluster = 0;
  std::vector<ClusterRun> extents;  // empty for a file without clusters
  // A file of more runs than `runs` asks the library for: extents is empty,
  // and the runs are walked again as the library would (a block at a time)
  // wherever they are printed.
  std::unique_ptr<RunBlocks> longRuns;
  // The FAT16 root asked for alone: no runs, the region instead.
  std::optional<RootRegion> rootRegion;

  FileRecord Record() const {
    return {path, textPath,     rawName, shortPath,     {}, rawShortPath, directory,
            size, firstCluster, extents, longRuns.get()};
  }
};

struct PathError {
  std::string path;
  std::string message;
};

// The region of the FAT16 root directory of a volume with this layout that
// lies offset bytes into VOLUME.
inline RootRegion RootRegionOf(const fatview::Geometry& layout, std::uint64_t offset) {
  RootRegion region;
  region.firstSector = layout.rootDirSector;
  region.sectors = layout.rootDirSectors;
  region.offset = offset + static_cast<std::uint64_t>(layout.rootDirSector) * layout.bytesPerSector;
  region.length = static_cast<std::uint64_t>(layout.rootDirSectors) * layout.bytesPerSector;
  return region;
}

}  // namespace fatextents::tool

// The tooltip of each cell of a cluster map: which clusters the cell shows,
// what state they are in, and the files and directories they hold (the
// first few of them and how many more), as the lines of the cell's <title>.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "model/cluster_array.h"
#include "model/volume_model.h"
#include "output/cluster_map.h"

namespace fatextents::tool {

// Names a title shows before "and N more".
inline constexpr std::size_t kTitleNames = 4;
// A line of a title is at most about this many bytes: a longer path keeps
// its end, where the file's own name is, after "...". So a map's size is
// bounded by its cells whatever the depth of the tree.
inline constexpr std::size_t kTitleLineBytes = 240;

class CellTitles {
 public:
  // For the map of model and analysis, which must have the owner of every
  // cluster (Owners::kAlways); without them, titles name no files. All
  // three must outlive this.
  CellTitles(const VolumeModel& model, const VolumeAnalysis& analysis, const ClusterMap& map);

  // The lines of cell's title, as text to be escaped for where it goes
  // (names are escaped as the text output escapes them, so none holds a
  // line break). Each call looks at the cell's data clusters once, and a
  // cell's names are counted by a mark per node, not by a search: the
  // titles of every cell cost one pass over the clusters and the paths of
  // the nodes named. Fills the first N strings of *lines (growing it when
  // it has fewer) and returns N; strings past them are left as they are, so
  // that their storage serves the next cell.
  std::size_t Lines(std::uint32_t cell, std::vector<std::string>* lines);

 private:
  // Puts the path of a node as TextPath shows it (a directory's with "/"
  // after it) into *path. The paths of the last few directories are kept:
  // the files of a cell mostly share one or two.
  void ShownPath(std::size_t node, std::string* path);

  // What a cell's data clusters hold, counted; the owners are the files
  // and directories, the first kTitleNames of them in named_.
  struct ClusterCounts {
    std::uint64_t used = 0;
    std::uint64_t free = 0;
    std::uint64_t bad = 0;
    std::uint64_t lost = 0;
    std::uint64_t crossLinked = 0;
    std::uint64_t fragmented = 0;  // used, of fragmented files, as the map's shade counts them
    std::uint64_t owners = 0;
  };
  // The title's first line: the cell's sectors or clusters and what it is.
  void Head(std::uint32_t cell, std::uint64_t first, std::uint64_t end, std::string* head) const;
  // Counts the data clusters of units [first, end) of cell, the first
  // known of the FAT's entries; fills named_.
  ClusterCounts Count(std::uint32_t cell, std::uint64_t first, std::uint64_t end,
                      std::size_t known);

  struct CachedPath {
    std::uint32_t node = kNoParent;
    std::string path;
  };

  const VolumeModel& model_;
  const VolumeAnalysis& analysis_;
  const ClusterMap& map_;
  // Per node: 1 + the cell it was last counted in; fresh zero pages, of
  // which a worker's cells touch only those of the nodes they hold.
  ClusterArray<std::uint32_t> seenIn_;
  std::array<CachedPath, 16> parents_;  // by directory node, modulo 16
  std::vector<std::uint32_t> named_;
};

// *line cut to about maxBytes, keeping its end after an ellipsis, at a
// character boundary; left as it is when it is short enough.
void ShortenLine(std::string* line, std::size_t maxBytes);

}  // namespace fatextents::tool

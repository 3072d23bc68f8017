// The FAT view's own answer for a path on a volume held in memory: the entry
// the path names as a FAT driver resolves it, and that entry's chain as the
// view's FAT lookups give it, with the cluster range of the view's geometry.
// It shares nothing with the library's walk (src/files, src/volume): the
// differential test holds the library's answers against it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fatview/byte_source.h"
#include "fatview/volume.h"
#include "support/list_runs.h"

namespace fatextents::testing {

// What the view says a request for a path must give back.
struct ViewAnswer {
  // False when the view has no runs to give: the path names nothing, or its
  // entry or chain is not sound. The library must then answer 0.
  bool hasRuns = false;
  std::vector<ListRun> runs;       // hasRuns: the runs, in file order
  std::uint32_t firstCluster = 0;  // hasRuns: the first cluster handed back
  std::string why;                 // what the view found, for a failure's message
};

// One file or directory as the view lists it, under its long and short path.
struct ViewPath {
  std::string longPath;   // "X:\My Documents\Long File Name.txt", UTF-8
  std::string shortPath;  // "X:\MYDOCU~1\LONGFI~1.TXT", the entries' OEM bytes
};

class ViewOracle {
 public:
  // Opens the view on bytes, which must outlive the oracle and hold the
  // volume from its boot sector on.
  explicit ViewOracle(const std::vector<std::uint8_t>& bytes);

  bool opened() const { return opened_; }
  const fatview::Geometry& geometry() const { return volume_.geometry(); }

  // The answer for a full path ("X:\DIR\FILE.TXT"); the drive letter is not
  // looked at.
  ViewAnswer Answer(const std::string& path);

  // Every file and directory below the root, parents first, at most
  // maxPaths of them and maxDepth directories deep; a directory the view
  // cannot list is passed over. drive: the letter the paths begin with.
  std::vector<ViewPath> ListPaths(char drive, std::size_t maxPaths, int maxDepth);

  // The chain of clusters from first, one run per piece; empty when the
  // chain is not sound (see Answer). For the mutations' choice of targets.
  std::vector<ListRun> Chain(std::uint32_t first, std::string* why);

 private:
  fatview::MemoryByteSource source_;
  fatview::Volume volume_;
  bool opened_ = false;
};

}  // namespace fatextents::testing

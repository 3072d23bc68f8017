// The output of `fatextents free`, written as the FAT is scanned: one line,
// row or JSON object per run of free or bad clusters, in cluster order, the
// totals after them, so that what the command holds is a slice of the FAT
// and a buffer of output, however many runs there are.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "analysis/free_runs.h"
#include "disk/volume_choice.h"
#include "fatview/geometry.h"

namespace fatextents::tool {

enum class FreeFormat { kText, kJson, kCsv };

class FreeOutput {
 public:
  // Writes to standard output. Byte offsets are into VOLUME: the cluster's
  // offset in the volume plus location.offset.
  FreeOutput(FreeFormat format, const std::string& volume, const VolumeLocation& location,
             const fatview::Geometry& layout, const std::string& fileSystem);
  ~FreeOutput();
  FreeOutput(const FreeOutput&) = delete;
  FreeOutput& operator=(const FreeOutput&) = delete;

  void Run(RunKind kind, const ClusterRun& run);
  // The totals, and everything still buffered written out.
  void Finish();
  // False once nobody reads the output (StandardOutput's ok()).
  bool Wanted() const;

 private:
  // text after what is buffered.
  void Append(std::string_view text);
  void Flush(bool always);

  FreeFormat format_;
  std::uint64_t volumeOffset_;
  fatview::Geometry layout_;
  // What is not yet written: up to a line past kFlushBytes.
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  std::uint64_t freeClusters_ = 0;
  std::uint64_t freeRuns_ = 0;
  std::uint64_t badClusters_ = 0;
  bool first_ = true;
};

}  // namespace fatextents::tool

// Reads the bytes of an exFAT stream from the clusters of its runs, in
// order, a bounded piece at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "exfat/boot_region.h"
#include "exfat/cluster_runs.h"
#include "fatview/byte_source.h"

namespace fatextents::exfat {

class StreamReader {
 public:
  // The first length bytes of the stream held in runs (both must outlive
  // the reader), as far as the runs reach.
  StreamReader(fatview::ByteSource& source, const BootRegion& boot,
               const std::vector<ClusterRun>& runs, std::uint64_t length);

  // The next piece of the stream, at most maxPieceBytes and never across a
  // run's end; an empty span at the stream's end. False when a read failed.
  bool Next(std::span<const std::uint8_t>* piece);

  // Bytes handed out so far.
  std::uint64_t position() const { return position_; }

  static constexpr std::size_t kMaxPieceBytes = std::size_t{64} * 1024;

 private:
  fatview::ByteSource& source_;
  const BootRegion& boot_;
  const std::vector<ClusterRun>& runs_;
  std::uint64_t remaining_;
  std::size_t run_ = 0;
  std::uint64_t offsetInRun_ = 0;  // bytes of the current run already read
  std::uint64_t position_ = 0;
  std::vector<std::uint8_t> buffer_;
};

// Reads the first length bytes of a stream into *out. False when a
// read failed; *out then holds what was read before it. Memory grows with
// what the source gives, never ahead of it.
bool ReadStream(fatview::ByteSource& source, const BootRegion& boot,
                const std::vector<ClusterRun>& runs, std::uint64_t length,
                std::vector<std::uint8_t>* out);

}  // namespace fatextents::exfat

// A stream read run by run, a piece at a time.
#include "exfat/stream_reader.h"

#include <algorithm>

namespace fatextents::exfat {

// Hands out a stream's bytes in order from its cluster runs, through one buffer that each Next
// overwrites, so a piece must be used or copied before the next call. ReadStream does this by
// appending pieces until an empty one marks the end.
StreamReader::StreamReader(fatview::ByteSource& source, const BootRegion& boot,
                           const std::vector<ClusterRun>& runs, std::uint64_t length)
    : source_(source), boot_(boot), runs_(runs), remaining_(length) {}

bool StreamReader::Next(std::span<const std::uint8_t>* piece) {
  *piece = {};
  while (remaining_ != 0 && run_ < runs_.size()) {
    const ClusterRun& run = runs_[run_];
    const std::uint64_t runBytes = std::uint64_t{run.count} << boot_.ClusterShift();
    // Also skips a run of zero clusters, which would otherwise yield an empty piece and look like
    // the end.
    if (offsetInRun_ >= runBytes) {
      ++run_;
      offsetInRun_ = 0;
      continue;
    }
    const std::size_t length = static_cast<std::size_t>(
        std::min<std::uint64_t>({kMaxPieceBytes, runBytes - offsetInRun_, remaining_}));
    buffer_.resize(length);
    if (!source_.ReadAt(boot_.ClusterOffset(run.start) + offsetInRun_, buffer_.data(), length)) {
      // Any later call then reports the end instead of retrying.
      remaining_ = 0;
      return false;
    }
    offsetInRun_ += length;
    remaining_ -= length;
    position_ += length;
    *piece = std::span<const std::uint8_t>(buffer_.data(), length);
    return true;
  }
  // Runs that end before the asked length are no failure; callers compare sizes.
  return true;
}

bool ReadStream(fatview::ByteSource& source, const BootRegion& boot,
                const std::vector<ClusterRun>& runs, std::uint64_t length,
                std::vector<std::uint8_t>* out) {
  out->clear();
  StreamReader reader(source, boot, runs, length);
  for (;;) {
    std::span<const std::uint8_t> piece;
    if (!reader.Next(&piece)) {
      return false;
    }
    if (piece.empty()) {
      return true;
    }
    out->insert(out->end(), piece.begin(), piece.end());
  }
}

}  // namespace fatextents::exfat

// What the tests of the FAT view share: a byte source that records its reads,
// the smallest crafted FAT16 volume, and a directory listing as names.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "fatview/byte_source.h"
#include "fatview/volume.h"
#include "support/crafted_volume.h"

namespace fatextents::fatview {

// A source that records every read it serves and can refuse reads at or
// beyond an offset.
class RecordingSource final : public ByteSource {
 public:
  explicit RecordingSource(const std::vector<std::uint8_t>& bytes)
      : inner_(bytes.data(), bytes.size()) {}
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t length) override {
    reads.push_back({offset, length});
    if (offset + length > failFrom) {
      return false;
    }
    return inner_.ReadAt(offset, buffer, length);
  }
  struct Read {
    std::uint64_t offset;
    std::size_t length;
  };
  std::vector<Read> reads;
  std::uint64_t failFrom = UINT64_MAX;

 private:
  MemoryByteSource inner_;
};

// FAT16 by the cluster count, the smallest crafted volume that is.
inline testing::CraftedVolume SmallFat16() {
  return testing::CraftedVolume::Fat16({.clusters = 4100});
}

struct Listed {
  std::string shortName;
  std::string longName;
  bool operator==(const Listed&) const = default;
};

inline void PrintTo(const Listed& listed, std::ostream* os) {
  *os << "{" << listed.shortName << ", " << listed.longName << "}";
}

inline std::vector<Listed> ListAll(Volume& volume, std::uint32_t cluster, bool* ok,
                                   std::string* error = nullptr) {
  std::vector<Listed> out;
  *ok = volume.ListDirectory(
      cluster,
      [&](const DirEntry& e) {
        out.push_back({e.shortName, e.longName});
        return true;
      },
      error);
  return out;
}

}  // namespace fatextents::fatview

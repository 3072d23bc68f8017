// FAT blocks read on demand and kept direct-mapped, so that a chain that
// runs forward reads each block once and the memory held stays fixed.
#include "exfat/fat_reader.h"

#include <algorithm>

#include "ondisk/byte_order.h"

namespace fatextents::exfat {

void FatReader::Reset(fatview::ByteSource* source, const BootRegion& boot) {
  source_ = source;
  fatByteOffset_ = boot.ActiveFatByteOffset();
  fatBytes_ = boot.FatBytes();
  clusterCount_ = boot.clusterCount;
  // Dropping the tags is enough to forget the old volume's blocks; the buffers stay allocated for
  // reuse.
  tags_.fill(kNoBlock);
  blocksRead_ = 0;
}

bool FatReader::Entry(std::uint32_t cluster, std::uint32_t* value) {
  // Testing for below 2 first keeps the unsigned subtraction from wrapping.
  if (source_ == nullptr || cluster < 2 || cluster - 2 >= clusterCount_) {
    return false;
  }
  const std::uint64_t offset = std::uint64_t{cluster} * kFatEntryBytes;
  if (offset + kFatEntryBytes > fatBytes_) {
    return false;
  }
  const std::uint64_t block = offset / kBlockBytes;
  // Cluster 70000 lies at offset 280000: block 68, slot 4, byte 1472 within it. Block 4 shares
  // that slot, so each evicts the other.
  const std::size_t slot = static_cast<std::size_t>(block % kKeptBlocks);
  std::vector<std::uint8_t>& kept = blocks_[slot];
  if (kept.empty()) {
    kept.resize(kBlockBytes);
  }
  std::uint8_t* data = kept.data();
  if (tags_[slot] != block) {
    const std::uint64_t start = block * kBlockBytes;
    // The FAT's last block may be short, and bytes past its end are not requested.
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(kBlockBytes, fatBytes_ - start));
    ++blocksRead_;
    if (!source_->ReadAt(fatByteOffset_ + start, data, length)) {
      // The failed read may have overwritten part of the buffer, so the previous block's tag
      // cannot stay either.
      tags_[slot] = kNoBlock;
      return false;
    }
    tags_[slot] = block;
  }
  *value = LoadLe32(data + (offset % kBlockBytes));
  return true;
}

}  // namespace fatextents::exfat

// The walk's one read of the first FAT: read once from the volume in slices,
// decoded into the model's entries, and served from those entries to the
// volume view whenever it reads a FAT sector, so that the FAT leaves the disk
// once for the whole walk and is held in memory once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/posix/fat_view.h"
#include "volume_model.h"

namespace fatextents::tool {

// A ByteSource that answers reads inside the first FAT from decoded entries
// and passes every other read on.
class FatServingSource final : public fatview::ByteSource {
 public:
  explicit FatServingSource(fatview::ByteSource& inner) : inner_(inner) {}
  // Serves the FAT at offset from entries (which must outlive the serving),
  // 2 or 4 bytes an entry; nullptr stops serving.
  void Serve(std::uint64_t offset, const ClusterArray<std::uint32_t>* entries, int fatBits);
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t length) override;

 private:
  fatview::ByteSource& inner_;
  std::uint64_t offset_ = 0;
  std::uint64_t width_ = 2;
  const ClusterArray<std::uint32_t>* entries_ = nullptr;
};

// Reads the entries of clusters 0 .. clusterCount + 1 of the first FAT, or as
// many as the FAT holds, into *entries (FAT32 entries without their top four
// bits). Reads in slices, so that a boot sector that claims a FAT larger than
// the volume fails at the first slice past its end. False, with *error, when
// a read fails. *inUse gets the number of entries past the first two that are
// not 0 (taken while decoding, to spare a pass of its own).
bool ReadFat(fatview::ByteSource& source, const VolumeLayout& layout,
             ClusterArray<std::uint32_t>* entries, std::uint64_t* inUse, std::string* error);

}  // namespace fatextents::tool

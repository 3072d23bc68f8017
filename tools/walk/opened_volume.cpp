// Opening a volume read-only and checking that it is one the commands read.
#include "walk/opened_volume.h"

#include <memory>

#include "disk/content_kind.h"
#include "disk/volume_kind.h"

namespace fatextents::tool {

bool OpenedVolume::Open(const std::string& path, const VolumeRequest& request, std::string* error) {
  if (!disk_.Open(path, error)) {
    return false;
  }
  std::string reason;
  VolumeRequest taking = request;
  taking.exFat = true;
  if (!ChooseVolume(disk_.source(), disk_.shape(), taking, &location_, &reason)) {
    *error = path + ": " + reason;
    return false;
  }
  window_ = std::make_unique<bytesource::FdByteSource>(
      disk_.fd(), VolumeWindow{location_.offset, location_.length});

  std::string where = path;
  if (location_.partition.has_value()) {
    where += ": partition " + std::to_string(*location_.partition);
  } else if (request.offset.has_value()) {
    where += ": at byte " + std::to_string(location_.offset);
  }
  if (!volume_.Open(*window_, &reason)) {
    if (volume_.lastFailure() == fatview::Failure::kRead) {
      *error = where + ": cannot read the boot sector: " + reason;
      return false;
    }
    // What is there instead, for the words: a bare volume's was judged
    // already, this costs a read only on the way out.
    std::uint8_t sector[kJudgedBootBytes];
    const char* fatReason = nullptr;
    VolumeKind kind = VolumeKind::kUnknown;
    bool startsLikeFat = false;
    if (window_->ReadAt(0, sector, sizeof sector)) {
      kind = JudgeBootSector(sector, &fatReason);
      startsLikeFat = StartsLikeFatBootSector(sector);
    }
    if (kind == VolumeKind::kExFat) {
      exFat_ = std::make_unique<exfat::Volume>();
      isExFat_ = exFat_->Open(*window_, &reason);
      if (!isExFat_) {
        *error = where + ": an exFAT volume that cannot be read: " + reason;
      }
      return isExFat_;
    }
    // A partition or a place given by --offset may hold another file
    // system, or an image of one.
    const std::string other = kind == VolumeKind::kUnknown && !startsLikeFat
                                  ? NotFatContentText(*window_, location_.length)
                                  : std::string();
    *error =
        where + ": " +
        (!other.empty() ? other
                        : NotFat16Or32Text(kind, fatReason != nullptr ? fatReason : reason.c_str(),
                                           startsLikeFat, false));
    return false;
  }
  return true;
}

}  // namespace fatextents::tool

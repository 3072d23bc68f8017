// Opening a volume in the FAT view, its FAT lookups and its cluster reads.
#include "fatview/volume.h"

namespace fatextents::fatview {

bool Volume::Fail(Failure failure, std::string* error, const char* text) {
  failure_ = failure;
  if (error != nullptr) {
    *error = text;
  }
  return false;
}

bool Volume::Open(ByteSource& source, std::string* error) {
  source_ = &source;
  geometry_ = Geometry{};
  fat_.Reset(nullptr, geometry_);
  std::uint8_t boot[kGeometryBootBytes];
  if (!source.ReadAt(0, boot, sizeof boot)) {
    return Fail(Failure::kRead, error, "boot sector cannot be read");
  }
  Geometry g;
  if (const char* reason = GeometryFromBootSector(boot, &g); reason != nullptr) {
    return Fail(Failure::kFormat, error, reason);
  }
  geometry_ = g;
  fat_.Reset(&source, geometry_);
  failure_ = Failure::kNone;
  return true;
}

bool Volume::NextCluster(std::uint32_t cluster, std::uint32_t* next) {
  if (source_ == nullptr) {
    return Fail(Failure::kFormat, nullptr, "");
  }
  const Failure failure = fat_.Next(cluster, next);
  if (failure != Failure::kNone) {
    return Fail(failure, nullptr, "");
  }
  failure_ = Failure::kNone;
  return true;
}

bool Volume::FatEntriesAt(std::uint32_t cluster, const std::uint8_t** bytes, std::uint32_t* count) {
  if (source_ == nullptr) {
    return Fail(Failure::kFormat, nullptr, "");
  }
  const Failure failure = fat_.Entries(cluster, bytes, count);
  if (failure != Failure::kNone) {
    return Fail(failure, nullptr, "");
  }
  failure_ = Failure::kNone;
  return true;
}

bool Volume::ReadCluster(std::uint32_t cluster, std::uint8_t* buffer) {
  if (source_ == nullptr) {
    return Fail(Failure::kFormat, nullptr, "");
  }
  if (!geometry_.IsValidCluster(cluster)) {
    return Fail(Failure::kCorrupt, nullptr, "");
  }
  if (!source_->ReadAt(geometry_.ClusterOffset(cluster), buffer, geometry_.ClusterBytes())) {
    return Fail(Failure::kRead, nullptr, "");
  }
  failure_ = Failure::kNone;
  return true;
}

}  // namespace fatextents::fatview

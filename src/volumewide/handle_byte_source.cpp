// Reads of the open volume for the whole-volume questions.
#include "volumewide/handle_byte_source.h"

#include <algorithm>

namespace fatextents {
namespace {

// One read call asks for at most this many bytes: the seam counts in 32 bits.
constexpr std::size_t kMaxReadBytes = std::size_t{1} << 30;

}  // namespace

bool HandleByteSource::ReadSome(std::uint64_t offset, void* buffer, std::size_t length,
                                std::size_t* delivered) {
  const PlatformOps& platform = Platform();
  *delivered = 0;
  auto high = static_cast<std::uint32_t>(offset >> 32);
  if (platform.SeekVolume(hVolume_, static_cast<std::uint32_t>(offset), &high) ==
          kInvalidSetFilePointer &&
      platform.LastError() != kErrorSuccess) {
    return false;
  }
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (*delivered < length) {
    const auto ask = static_cast<std::uint32_t>(std::min(length - *delivered, kMaxReadBytes));
    std::uint32_t got = 0;
    if (platform.ReadVolume(hVolume_, out + *delivered, ask, &got) == 0) {
      return false;
    }
    *delivered += std::min<std::size_t>(got, ask);
    if (got < ask) {
      break;  // the end of the volume
    }
  }
  return true;
}

bool HandleByteSource::ReadAt(std::uint64_t offset, void* buffer, std::size_t length) {
  std::size_t delivered = 0;
  return ReadSome(offset, buffer, length, &delivered) && delivered == length;
}

}  // namespace fatextents

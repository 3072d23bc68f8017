// The options that say where the volume lies in VOLUME, as the commands
// take them: --partition N and --offset BYTES.
#pragma once

#include <cstdint>
#include <string_view>

#include "commands/commands.h"
#include "disk/volume_choice.h"

namespace fatextents::tool {

// A byte count as --offset takes it: decimal digits, alone (bytes) or
// followed by K, M or G (either case: 1024, 1024^2, 1024^3 bytes) or by s
// (512-byte sectors): "1048576", "1M", "2048s". False for anything else and
// for a count past 2^64 - 1.
bool ParseByteCount(std::string_view text, std::uint64_t* bytes);

// The request of a command's volume options.
inline VolumeRequest RequestOf(const VolumeOptions& options) {
  return {options.partition, options.offset};
}

}  // namespace fatextents::tool

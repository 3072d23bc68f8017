// The CRC-32 that GPT headers and partition entry arrays carry: the IEEE
// 802.3 polynomial, bits reflected, started at and finished with all ones.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fatextents::tool {

// The CRC-32 of length bytes. Crc32 of "123456789" is 0xCBF43926.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t length);

}  // namespace fatextents::tool

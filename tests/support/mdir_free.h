// The free bytes mdir prints under a listing: "66 045 440 bytes free",
// digits grouped with spaces.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>

namespace fatextents::testing {

inline std::uint64_t MdirFreeBytes(const std::string& text) {
  const std::size_t end = text.find(" bytes free");
  EXPECT_NE(end, std::string::npos) << text;
  if (end == std::string::npos) {
    return 0;
  }
  std::size_t start = end;
  while (start > 0 && (std::isdigit(static_cast<unsigned char>(text[start - 1])) != 0 ||
                       text[start - 1] == ' ')) {
    --start;
  }
  std::uint64_t value = 0;
  for (std::size_t i = start; i < end; ++i) {
    if (text[i] != ' ') {
      value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
  }
  return value;
}

}  // namespace fatextents::testing

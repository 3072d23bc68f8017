// A count with its noun in the number that fits: "1 run", "2 runs",
// "0 directories", for the text outputs and messages.
#pragma once

#include <cstdint>
#include <string>

namespace fatextents::tool {

// "N one" for N == 1, else "N many".
inline std::string Counted(std::uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + ' ' + (count == 1 ? one : many);
}

}  // namespace fatextents::tool

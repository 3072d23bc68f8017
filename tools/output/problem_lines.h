// Problems on stderr, for the commands that walk a whole volume: as many
// lines as a person reads, then a count of the rest (the JSON documents hold
// them all). A volume crafted to make a million of them must not make a
// million lines.
#pragma once

#include <cstddef>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>

#include "text/escape.h"

namespace fatextents::tool {

inline constexpr std::size_t kProblemLines = 50;

// Writes "fatextents: VOLUME: " and line(k) for the first kProblemLines of
// total problems, then "fatextents: VOLUME: N more " and rest for the others.
inline void WriteProblemLines(const std::string& volume, std::size_t total,
                              const std::function<std::string(std::size_t)>& line,
                              std::string_view rest) {
  const std::string shown = TerminalText(volume);
  for (std::size_t k = 0; k < total && k < kProblemLines; ++k) {
    std::cerr << "fatextents: " << shown << ": " << line(k) << "\n";
  }
  if (total > kProblemLines) {
    std::cerr << "fatextents: " << shown << ": " << total - kProblemLines << " more " << rest
              << "\n";
  }
}

}  // namespace fatextents::tool

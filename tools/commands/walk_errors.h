// The walk's errors on stderr, for the commands that walk a whole volume: as
// many lines as a person reads, then a count of the rest (the JSON document
// of `report` holds them all). A volume crafted to make a million of them
// must not make a million lines.
#pragma once

#include <cstddef>
#include <iostream>
#include <string>

#include "model/volume_model.h"
#include "output/escape.h"
#include "output/shown_path.h"

namespace fatextents::tool {

inline constexpr std::size_t kWalkErrorLines = 50;

inline void ReportWalkErrors(const std::string& volume, const VolumeModel& model) {
  const std::size_t total = model.walkErrors.size();
  const std::string shown = TerminalText(volume);
  for (std::size_t k = 0; k < total && k < kWalkErrorLines; ++k) {
    std::cerr << "fatextents: " << shown << ": " << TextWalkError(model, model.walkErrors[k])
              << "\n";
  }
  if (total > kWalkErrorLines) {
    std::cerr << "fatextents: " << shown << ": " << total - kWalkErrorLines
              << " more directories not listed in full\n";
  }
}

}  // namespace fatextents::tool

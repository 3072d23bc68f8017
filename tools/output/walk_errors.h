// The walk's errors on stderr, for `report` and `map` (problem_lines.h).
#pragma once

#include <cstddef>
#include <iostream>
#include <string>

#include "model/volume_model.h"
#include "output/problem_lines.h"
#include "output/shown_path.h"
#include "text/escape.h"

namespace fatextents::tool {

inline void ReportWalkErrors(const std::string& volume, const VolumeModel& model) {
  WriteProblemLines(
      volume, model.walkErrors.size(),
      [&model](std::size_t k) { return TextWalkError(model, model.walkErrors[k]); },
      "directories not listed in full");
}

}  // namespace fatextents::tool

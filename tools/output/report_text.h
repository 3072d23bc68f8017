// `fatextents report` as text: the volume's facts and figures, the most
// fragmented, then each kind of finding with the first fifty of it (the
// JSON document, json_output.h, holds them all).
#pragma once

#include <cstddef>
#include <string>

#include "analysis/analysis.h"
#include "disk/volume_choice.h"
#include "model/volume_model.h"
#include "output/health_text.h"

namespace fatextents::tool {

// Prints the report of model and analysis on standard output; volumePath is
// VOLUME as given, top the length of the most fragmented list; health, when
// given, goes after the layout and its findings before the other lists.
void PrintReportText(const std::string& volumePath, const VolumeLocation& location,
                     const VolumeModel& model, const VolumeAnalysis& analysis, std::size_t top,
                     const HealthSection* health = nullptr);

}  // namespace fatextents::tool

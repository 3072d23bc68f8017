// The JSON documents of `runs --json` and `report --json`, keys in the order
// they are documented.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "commands/runs_command.h"
#include "model/volume_model.h"

namespace fatextents::tool {

using Json = nlohmann::ordered_json;

Json RunsJson(const std::string& volume, const std::vector<FileRuns>& files,
              const std::vector<PathError>& errors);

Json ReportJson(const std::string& volume, const VolumeModel& model,
                const VolumeAnalysis& analysis);

// A document as the commands print it: indented by two, a newline at the end.
std::string DumpJson(const Json& doc);

}  // namespace fatextents::tool

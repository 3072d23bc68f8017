// The health section of `report --json` (docs/json.md, "health").
#pragma once

#include "output/health_text.h"
#include "output/json_output.h"

namespace fatextents::tool {

Json HealthJson(const HealthSection& health, const VolumeModel& model);

}  // namespace fatextents::tool

// The volume's health in the report: its facts as text lines beside the
// layout, and its findings as a list (health_json.h: the same as JSON).
#pragma once

#include <vector>

#include "analysis/analysis.h"
#include "analysis/health_findings.h"
#include "model/volume_health.h"
#include "model/volume_model.h"

namespace fatextents::tool {

// What the report shows of the health: the facts read and what they show.
struct HealthSection {
  const VolumeHealthFacts& facts;
  std::vector<HealthFinding> findings;
};

// Prints the health's facts, lines of the report's head.
void PrintHealthText(const HealthSection& health, const VolumeModel& model,
                     const VolumeAnalysis& analysis);
// Prints its findings as a list of the report ("Health findings: none").
void PrintHealthFindings(const HealthSection& health);

}  // namespace fatextents::tool

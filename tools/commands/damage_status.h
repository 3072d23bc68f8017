// How a command that reads a whole volume ends: the walk's errors and a
// count of the damage on stderr, and the exit status they make.
#pragma once

#include <iostream>
#include <string>

#include "analysis/analysis.h"
#include "analysis/damage.h"
#include "commands/commands.h"
#include "model/volume_model.h"
#include "output/walk_errors.h"
#include "text/escape.h"

namespace fatextents::tool {

// Prints the walk's errors (ReportWalkErrors) and, when the volume has
// damage, one line that counts it, naming the volume; returns kExitDamage
// then, kExitOk otherwise. Called after the command's output is flushed.
inline int ReportDamage(const std::string& volume, const VolumeModel& model,
                        const VolumeAnalysis& analysis) {
  ReportWalkErrors(volume, model);
  if (!VolumeHasDamage(model, analysis)) {
    return kExitOk;
  }
  std::cerr << "fatextents: " << TerminalText(volume) << ": " << DamageSummary(model, analysis)
            << "\n";
  return kExitDamage;
}

}  // namespace fatextents::tool

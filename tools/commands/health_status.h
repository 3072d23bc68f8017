// How `report` ends on the volume's health: the findings that need repair on
// stderr, and the exit status they make.
#pragma once

#include <iostream>
#include <string>

#include "analysis/health_findings.h"
#include "commands/commands.h"
#include "output/health_text.h"
#include "text/escape.h"

namespace fatextents::tool {

// Prints one line naming the volume and each finding that needs repair, and
// returns kExitDamage then; kExitOk, printing nothing, when none does.
inline int ReportHealth(const std::string& volume, const HealthSection& health) {
  std::string line;
  for (const HealthFinding& f : health.findings) {
    if (f.needsRepair) {
      line += (line.empty() ? "" : "; ") + f.message;
    }
  }
  if (line.empty()) {
    return kExitOk;
  }
  std::cerr << "fatextents: " << TerminalText(volume) << ": needs repair: " << line << "\n";
  return kExitDamage;
}

}  // namespace fatextents::tool

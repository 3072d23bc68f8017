// `fatextents report`: the whole-volume walk and its findings, as text or as
// one JSON document.
#include <utility>

#include "analysis/analysis.h"
#include "commands/command_stop.h"
#include "commands/commands.h"
#include "commands/damage_status.h"
#include "commands/open_and_load_volume.h"
#include "commands/process_end.h"
#include "commands/volume_options.h"
#include "output/json_output.h"
#include "output/output_stream.h"
#include "output/report_text.h"

namespace fatextents::tool {

int RunReportCommand(const ReportOptions& options) {
  OpenedVolume volume;
  VolumeModel model;
  const std::string& path = options.source.volume;
  std::string error;
  if (!OpenAndLoadVolume(options.source, &volume, &model, &error)) {
    return StopCommand(path, RequestOf(options.source), options.json, error);
  }
  VolumeAnalysis analysis = Analyze(model, options.top, Owners::kIfNeeded);
  if (options.json) {
    StandardOutput().Write(DumpJson(ReportJson(path, volume.location(), model, analysis)));
  } else {
    PrintReportText(path, volume.location(), model, analysis, options.top);
  }
  StandardOutput().Flush();  // before the lines on stderr
  const int status = ReportDamage(path, model, analysis);
  // The process ends with the command.
  KeepToProcessEnd(std::move(model));
  KeepToProcessEnd(std::move(analysis));
  return status;
}

}  // namespace fatextents::tool

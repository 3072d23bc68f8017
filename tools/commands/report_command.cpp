// `fatextents report`: the whole-volume walk and its findings, as text or as
// one JSON document.
#include <algorithm>
#include <optional>
#include <utility>

#include "analysis/analysis.h"
#include "analysis/damage.h"
#include "commands/command_stop.h"
#include "commands/commands.h"
#include "commands/damage_status.h"
#include "commands/health_status.h"
#include "commands/open_and_load_volume.h"
#include "commands/process_end.h"
#include "commands/volume_options.h"
#include "output/json_output.h"
#include "output/output_stream.h"
#include "output/report_text.h"
#include "parallel/workers.h"
#include "walk/read_health.h"

namespace fatextents::tool {

int RunReportCommand(const ReportOptions& options) {
  OpenedVolume volume;
  VolumeModel model;
  const std::string& path = options.source.volume;
  std::string error;
  if (!OpenAndLoadVolume(options.source, &volume, &model, &error)) {
    return StopCommand(path, RequestOf(options.source), options.json, error);
  }
  // The health (a read of each FAT copy, mostly) beside the analysis, on a
  // thread of its own where there is a CPU for it (bench: report against
  // the start of the turn). Where the image ends is known before either.
  // An exFAT volume's own flags and structures are in the model instead.
  const bool fat = !volume.isExFat();
  VolumeHealthFacts healthFacts;
  BackgroundTask healthRead;
  const auto readHealth = [&] { healthFacts = ReadHealth(volume, model); };
  if (fat) {
    model.firstUnreadableCluster = CutShortFrom(volume);
    if (WorkerCount() > 1) {
      healthRead.Start(readHealth);
    } else {
      readHealth();
    }
  }
  VolumeAnalysis analysis = Analyze(model, options.top, Owners::kIfNeeded);
  healthRead.Wait();
  std::optional<HealthSection> health;
  if (fat) {
    health.emplace(
        HealthSection{healthFacts, HealthFindings(healthFacts, model.layout, analysis.clustersFree,
                                                  VolumeHasDamage(model, analysis))});
  }
  const HealthSection* shown = health.has_value() ? &*health : nullptr;
  if (options.json) {
    StandardOutput().Write(DumpJson(ReportJson(path, volume.location(), model, analysis, shown)));
  } else {
    PrintReportText(path, volume.location(), model, analysis, options.top, shown);
  }
  StandardOutput().Flush();  // before the lines on stderr
  const int damage = ReportDamage(path, model, analysis);
  const int status = health.has_value() ? std::max(damage, ReportHealth(path, *health)) : damage;
  // The process ends with the command.
  KeepToProcessEnd(std::move(model));
  KeepToProcessEnd(std::move(analysis));
  return status;
}

}  // namespace fatextents::tool

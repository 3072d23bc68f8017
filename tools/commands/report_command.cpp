// `fatextents report`: the whole-volume walk and its findings, as text or as
// one JSON document.
#include <cstdio>
#include <iostream>
#include <utility>

#include "analysis/analysis.h"
#include "commands/command_stop.h"
#include "commands/commands.h"
#include "commands/damage_status.h"
#include "commands/open_and_load_volume.h"
#include "commands/process_end.h"
#include "commands/volume_options.h"
#include "output/escape.h"
#include "output/json_output.h"
#include "output/output_stream.h"
#include "output/shown_path.h"
#include "output/text_format.h"
#include "output/walk_errors.h"

namespace fatextents::tool {

namespace {

// Text lists stop here; the JSON document holds them all.
constexpr std::size_t kListLimit = 50;

void PrintMore(std::size_t shown, std::size_t total) {
  if (total > shown) {
    Print("  ... and %zu more\n", total - shown);
  }
}

void Heading(const char* title, std::size_t count) {
  if (count == 0) {
    Print("\n%s: none\n", title);
  } else {
    Print("\n%s: %zu\n", title, count);
  }
}

std::string EndText(const ChainInfo& chain) {
  switch (chain.end) {
    case ChainEnd::kFree:
      return "ends on a free entry at cluster " + std::to_string(chain.lastCluster);
    case ChainEnd::kBad:
      return "ends on a bad-cluster mark at cluster " + std::to_string(chain.lastCluster);
    case ChainEnd::kOutOfRange:
      if (chain.lastCluster == 0) {
        return "starts at " + std::to_string(chain.stopValue) + ", which is no data cluster";
      }
      return "cluster " + std::to_string(chain.lastCluster) + " points to " +
             std::to_string(chain.stopValue) + ", which is no data cluster";
    case ChainEnd::kLoop:
      return "runs in a circle back to cluster " + std::to_string(chain.stopValue);
    case ChainEnd::kNone:
      return "has no first cluster";
    case ChainEnd::kEndMark:
    case ChainEnd::kJoin:  // the report's walks go on through shared clusters
      break;
  }
  return "ends on an end mark";
}

void PrintText(const std::string& volumePath, const VolumeLocation& location,
               const VolumeModel& model, const VolumeAnalysis& a, std::size_t top) {
  const fatview::Geometry& l = model.layout;
  const auto& nodes = model.nodes;
  Print("Volume       %s\n", TerminalText(volumePath).c_str());
  if (location.partition.has_value() || location.offset != 0) {
    Print("Lies at      ");
    if (location.partition.has_value()) {
      Print("partition %u, ", *location.partition);
    }
    Print("bytes %llu to %llu of %s\n", static_cast<unsigned long long>(location.offset),
          static_cast<unsigned long long>(location.offset + location.length - 1),
          TerminalText(volumePath).c_str());
  }
  Print("FAT type     FAT%d, %u-byte sectors, %u sector(s) per cluster, %u-byte clusters\n",
        l.FatBits(), l.bytesPerSector, l.sectorsPerCluster, l.ClusterBytes());
  Print("Layout       %u reserved sectors, %u FATs of %u sectors, ", l.reservedSectors, l.numFats,
        l.sectorsPerFat);
  if (l.FatBits() == 32) {
    Print("root directory at cluster %u", l.rootCluster);
  } else {
    Print("%u root entries", l.rootEntryCount);
  }
  Print(", data from sector %u of %u\n", l.firstDataSector, l.totalSectors);
  Print("Clusters     %u: %llu used, %llu free, %llu bad, %llu lost\n", l.clusterCount,
        static_cast<unsigned long long>(a.clustersUsed),
        static_cast<unsigned long long>(a.clustersFree),
        static_cast<unsigned long long>(a.clustersBad),
        static_cast<unsigned long long>(a.clustersLost));
  Print("Entries      %llu files, %llu directories\n", static_cast<unsigned long long>(a.files),
        static_cast<unsigned long long>(a.directories));
  Print("Fragmented   %llu of %llu files with clusters (%.1f%%), %llu directories\n",
        static_cast<unsigned long long>(a.fragmentedFiles),
        static_cast<unsigned long long>(a.filesWithClusters), a.FragmentedShare() * 100.0,
        static_cast<unsigned long long>(a.fragmentedDirectories));
  Print("Fragments    %.2f per file with clusters\n", a.AverageFragments());
  Print("Free space   %llu runs", static_cast<unsigned long long>(a.freeRuns));
  if (a.largestFreeRun.count > 0) {
    Print(", largest %u clusters from cluster %u", a.largestFreeRun.count, a.largestFreeRun.start);
  }
  Print("\n");

  Print("\nMost fragmented (top %zu):%s\n", top, a.mostFragmented.empty() ? " none" : "");
  for (const std::size_t i : a.mostFragmented) {
    Print("  %6u  %s%s\n", a.chains[i].fragments, TextPath(model, i).c_str(),
          nodes[i].isDirectory && !model.IsRoot(i) ? "/" : "");
  }

  Heading("Chain length disagrees with size", a.sizeMismatches.size());
  for (std::size_t k = 0; k < a.sizeMismatches.size() && k < kListLimit; ++k) {
    const SizeMismatch& m = a.sizeMismatches[k];
    Print("  %s: %u bytes need %u clusters, the chain has %u\n", TextPath(model, m.node).c_str(),
          nodes[m.node].size, m.clustersNeeded, m.clustersInChain);
  }
  PrintMore(kListLimit, a.sizeMismatches.size());

  Heading("Broken chains", a.brokenChains.size());
  for (std::size_t k = 0; k < a.brokenChains.size() && k < kListLimit; ++k) {
    const std::size_t i = a.brokenChains[k];
    Print("  %s: %s after %u clusters\n", TextPath(model, i).c_str(), EndText(a.chains[i]).c_str(),
          a.chains[i].clusters);
  }
  PrintMore(kListLimit, a.brokenChains.size());

  Heading("Cross-links", a.crossLinks.size());
  for (std::size_t k = 0; k < a.crossLinks.size() && k < kListLimit; ++k) {
    const CrossLink& x = a.crossLinks[k];
    Print("  %s and %s share %u clusters from cluster %u\n", TextPath(model, x.first).c_str(),
          TextPath(model, x.second).c_str(), x.clusters, x.firstShared);
  }
  PrintMore(kListLimit, a.crossLinks.size());

  Heading("Lost chains", a.lostChains.size());
  for (std::size_t k = 0; k < a.lostChains.size() && k < kListLimit; ++k) {
    const LostChain& lost = a.lostChains[k];
    Print("  from cluster %u: %u clusters%s\n", lost.start, lost.clusters,
          lost.circular ? ", in a circle" : "");
  }
  PrintMore(kListLimit, a.lostChains.size());

  if (!model.walkErrors.empty()) {
    Heading("Directories not listed in full", model.walkErrors.size());
    for (std::size_t k = 0; k < model.walkErrors.size() && k < kListLimit; ++k) {
      Print("  %s\n", TextWalkError(model, model.walkErrors[k]).c_str());
    }
    PrintMore(kListLimit, model.walkErrors.size());
  }
}

}  // namespace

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
    PrintText(path, volume.location(), model, analysis, options.top);
  }
  StandardOutput().Flush();  // before the lines on stderr
  const int status = ReportDamage(path, model, analysis);
  // The process ends with the command.
  KeepToProcessEnd(std::move(model));
  KeepToProcessEnd(std::move(analysis));
  return status;
}

}  // namespace fatextents::tool

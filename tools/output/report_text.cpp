// `fatextents report` as text.
#include "output/report_text.h"

#include <cstdio>
#include <string>

#include "output/shown_path.h"
#include "output/text_format.h"
#include "text/escape.h"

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

// The free runs by size, a line for each class that has any:
// "  4-7 clusters     12 runs, 61 clusters".
void PrintFreeRunSizes(const FreeRunSizes& sizes) {
  for (std::size_t k = 0; k < FreeRunSizes::kClasses; ++k) {
    if (sizes.runs[k] == 0) {
      continue;
    }
    const std::uint64_t low = std::uint64_t{1} << k;
    const std::string range = k == 0 ? std::string("1 cluster")
                                     : std::to_string(low) + "-" + std::to_string(2 * low - 1) +
                                           " clusters";
    Print("  %-22s %llu run%s, %llu clusters\n", range.c_str(),
          static_cast<unsigned long long>(sizes.runs[k]), sizes.runs[k] == 1 ? "" : "s",
          static_cast<unsigned long long>(sizes.clusters[k]));
  }
}

// The volume's facts: where it lies, its layout and the figures.
void PrintFacts(const std::string& volumePath, const VolumeLocation& location,
                const VolumeModel& model, const VolumeAnalysis& a) {
  const fatview::Geometry& l = model.layout;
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
  Print("Clusters     %u: %llu used, %llu free, %llu bad, %llu lost", l.clusterCount,
        static_cast<unsigned long long>(a.clustersUsed),
        static_cast<unsigned long long>(a.clustersFree),
        static_cast<unsigned long long>(a.clustersBad),
        static_cast<unsigned long long>(a.clustersLost));
  if (a.clustersUnreadable != 0) {
    Print(", %llu past the end of the image",
          static_cast<unsigned long long>(a.clustersUnreadable));
  }
  Print("\n");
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
  PrintFreeRunSizes(a.freeRunSizes);
}

// The lists: the most fragmented, then every finding, a few of each.
void PrintLists(const VolumeModel& model, const VolumeAnalysis& a, std::size_t top) {
  const auto& nodes = model.nodes;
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

void PrintReportText(const std::string& volumePath, const VolumeLocation& location,
                     const VolumeModel& model, const VolumeAnalysis& analysis, std::size_t top,
                     const HealthSection* health) {
  PrintFacts(volumePath, location, model, analysis);
  if (health != nullptr) {
    PrintHealthText(*health, model, analysis);
    PrintHealthFindings(*health);
  }
  PrintLists(model, analysis, top);
}

}  // namespace fatextents::tool

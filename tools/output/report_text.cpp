// `fatextents report` as text.
#include "output/report_text.h"

#include <cstdio>
#include <string>

#include "output/counted.h"
#include "output/shown_path.h"
#include "output/text_format.h"
#include "text/escape.h"

namespace fatextents::tool {

namespace {

// Text lists stop here; the JSON document holds them all.
constexpr std::size_t kListLimit = 50;

// Callers pass kListLimit as shown, not the number of lines they printed, so a list of 50 or fewer
// gets no extra line. With 63 items the line reads "... and 13 more". The test also keeps the
// unsigned subtraction from wrapping round when total is the smaller.
void PrintMore(std::size_t shown, std::size_t total) {
  if (total > shown) {
    Print("  ... and %zu more\n", total - shown);
  }
}

// A count of 0 puts "none" on the heading itself. The caller's loop and PrintMore then print
// nothing, so callers need no test for an empty list.
void Heading(const char* title, std::size_t count) {
  if (count == 0) {
    Print("\n%s: none\n", title);
  } else {
    Print("\n%s: %zu\n", title, count);
  }
}

// Gives a clause that PrintLists sets between a path and "after N clusters". In it lastCluster is
// the cluster where the walk ended and stopValue the value that stopped it. The switch has no
// default, so that a compiler can warn when a ChainEnd is added without a text here.
std::string EndText(const ChainInfo& chain) {
  switch (chain.end) {
    case ChainEnd::kFree:
      return "ends on a free entry at cluster " + std::to_string(chain.lastCluster);
    case ChainEnd::kBad:
      return "ends on a bad-cluster mark at cluster " + std::to_string(chain.lastCluster);
    case ChainEnd::kOutOfRange:
      // A lastCluster of 0 can be no real cluster, as data clusters are numbered from 2: the
      // entry's own first cluster was already out of range. A first cluster of 1 gives "starts at
      // 1, which is no data cluster".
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

// An exFAT volume's type, flags and layout, in place of a FAT volume's.
void PrintExFatFacts(const VolumeModel& model) {
  const fatview::Geometry& l = model.layout;
  // The caller must have checked that exFat holds a value, as PrintFacts does; dereferencing an
  // empty optional is undefined.
  const ExFatFacts& x = *model.exFat;
  // The revision keeps the major number in its high byte and the minor in its low one: 0x0100
  // prints as 1.00.
  Print("File system  exFAT %u.%02u, %u-byte sectors, %s per cluster, %u-byte clusters\n",
        x.fileSystemRevision >> 8, x.fileSystemRevision & 0xFFu, l.bytesPerSector,
        Counted(l.sectorsPerCluster, "sector", "sectors").c_str(), l.ClusterBytes());
  if (!x.label.empty()) {
    Print("Label        %s\n", TerminalText(x.label).c_str());
  }
  Print("Flags        %s, %s\n", x.volumeDirty ? "dirty (not cleanly unmounted)" : "clean",
        x.mediaFailure ? "media failure reported" : "no media failure reported");
  // The line is left open after the comma: PrintFacts goes on with the root directory and the
  // cluster heap and ends it.
  Print("Layout       FAT from sector %u, %s of %s, ", l.reservedSectors,
        Counted(l.numFats, "FAT", "FATs").c_str(),
        Counted(l.sectorsPerFat, "sector", "sectors").c_str());
}

// What only exFAT can have wrong: the volume's own structures, entry sets,
// clusters held but free in the bitmap.
void PrintExFatLists(const VolumeModel& model) {
  const ExFatFacts& x = *model.exFat;
  // The problem lists all work alike: the heading carries the full count, the loop stops at
  // kListLimit, and PrintMore accounts for the rest.
  Heading("Volume structures damaged", x.volumeProblems.size());
  for (std::size_t k = 0; k < x.volumeProblems.size() && k < kListLimit; ++k) {
    Print("  %s\n", x.volumeProblems[k].c_str());
  }
  PrintMore(kListLimit, x.volumeProblems.size());
  Heading("Damaged entry sets and listings", x.entryProblems.size());
  for (std::size_t k = 0; k < x.entryProblems.size() && k < kListLimit; ++k) {
    const ExFatFacts::EntryProblem& e = x.entryProblems[k];
    Print("  %s: %s\n", TextPath(model, e.node).c_str(), e.message.c_str());
  }
  PrintMore(kListLimit, x.entryProblems.size());
  // heldButFree counts clusters, while the lines below name the nodes that hold them, so the
  // figure and the number of lines need not agree.
  if (x.heldButFree == 0) {
    Print("\nClusters held but free in the bitmap: none\n");
  } else {
    Print("\nClusters held but free in the bitmap: %llu, in\n",
          static_cast<unsigned long long>(x.heldButFree));
    for (const std::uint32_t node : x.heldButFreeNodes) {
      Print("  %s\n", TextPath(model, node).c_str());
    }
  }
}

// The free runs by size, a line for each class that has any:
// "  4-7 clusters     12 runs, 61 clusters".
void PrintFreeRunSizes(const FreeRunSizes& sizes) {
  for (std::size_t k = 0; k < FreeRunSizes::kClasses; ++k) {
    if (sizes.runs[k] == 0) {
      continue;
    }
    // Class k holds the runs of 2^k to 2^(k+1) - 1 clusters: k = 3 gives low = 8 and the range
    // "8-15 clusters". Class 0 would read "1-1 clusters", so it has a wording of its own.
    const std::uint64_t low = std::uint64_t{1} << k;
    const std::string range =
        k == 0 ? std::string("1 cluster")
               : std::to_string(low) + "-" + std::to_string(2 * low - 1) + " clusters";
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
  // A volume that starts at byte 0 and belongs to no partition gets no such line, since the path
  // alone says where it lies.
  if (location.partition.has_value() || location.offset != 0) {
    Print("Lies at      ");
    if (location.partition.has_value()) {
      Print("partition %u, ", *location.partition);
    }
    // The second figure is the last byte of the volume, not the one after it: offset 1048576 and
    // length 1048576 print "bytes 1048576 to 2097151". This takes length to be at least 1.
    Print("bytes %llu to %llu of %s\n", static_cast<unsigned long long>(location.offset),
          static_cast<unsigned long long>(location.offset + location.length - 1),
          TerminalText(volumePath).c_str());
  }
  // Either branch leaves the "Layout" line unfinished, ending in a comma and a space. The tests
  // that follow must print its remainder before anything else is written.
  if (model.exFat.has_value()) {
    PrintExFatFacts(model);
  } else {
    Print("FAT type     FAT%d, %u-byte sectors, %s per cluster, %u-byte clusters\n", l.FatBits(),
          l.bytesPerSector, Counted(l.sectorsPerCluster, "sector", "sectors").c_str(),
          l.ClusterBytes());
    Print("Layout       %s, %s of %s, ",
          Counted(l.reservedSectors, "reserved sector", "reserved sectors").c_str(),
          Counted(l.numFats, "FAT", "FATs").c_str(),
          Counted(l.sectorsPerFat, "sector", "sectors").c_str());
  }
  // exFAT ends the line here, with a volume length printed as 64 bits. A FAT32 root is a cluster
  // chain and is shown by its first cluster; the root of FAT12 and FAT16 has a fixed number of
  // entries and is shown by that. Both FAT forms share the ending below.
  if (model.exFat.has_value()) {
    Print("root directory at cluster %u, cluster heap from sector %u of %llu\n", l.rootCluster,
          l.firstDataSector, static_cast<unsigned long long>(model.exFat->volumeLength));
  } else if (l.FatBits() == 32) {
    Print("root directory at cluster %u", l.rootCluster);
  } else {
    Print("%u root entries", l.rootEntryCount);
  }
  if (!model.exFat.has_value()) {
    Print(", data from sector %u of %u\n", l.firstDataSector, l.totalSectors);
  }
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
  Print("Entries      %s, %s\n", Counted(a.files, "file", "files").c_str(),
        Counted(a.directories, "directory", "directories").c_str());
  // The share is taken as a fraction and printed in percent: 0.125 shows as 12.5%. Files without
  // clusters are left out of the total named here.
  Print("Fragmented   %llu of %s with clusters (%.1f%%), %s\n",
        static_cast<unsigned long long>(a.fragmentedFiles),
        Counted(a.filesWithClusters, "file", "files").c_str(), a.FragmentedShare() * 100.0,
        Counted(a.fragmentedDirectories, "directory", "directories").c_str());
  Print("Fragments    %.2f per file with clusters\n", a.AverageFragments());
  Print("Free space   %s", Counted(a.freeRuns, "run", "runs").c_str());
  // A count of 0 means there is no free run at all, and then there is no start cluster worth
  // printing.
  if (a.largestFreeRun.count > 0) {
    Print(", largest %s from cluster %u",
          Counted(a.largestFreeRun.count, "cluster", "clusters").c_str(), a.largestFreeRun.start);
  }
  Print("\n");
  PrintFreeRunSizes(a.freeRunSizes);
}

// The lists: the most fragmented, then every finding, a few of each.
void PrintLists(const VolumeModel& model, const VolumeAnalysis& a, std::size_t top) {
  const auto& nodes = model.nodes;
  Print("\nMost fragmented (top %zu):%s\n", top, a.mostFragmented.empty() ? " none" : "");
  // Each item is a node's index, and the same index finds its chain, so a.chains and model.nodes
  // must stay in the same order.
  for (const std::size_t i : a.mostFragmented) {
    // A directory is marked by a "/" at its end. The root is left out, as its path is "/" already
    // and would show as "//".
    Print("  %6u  %s%s\n", a.chains[i].fragments, TextPath(model, i).c_str(),
          nodes[i].isDirectory && !model.IsRoot(i) ? "/" : "");
  }

  Heading("Chain length disagrees with size", a.sizeMismatches.size());
  for (std::size_t k = 0; k < a.sizeMismatches.size() && k < kListLimit; ++k) {
    const SizeMismatch& m = a.sizeMismatches[k];
    // The verb follows the number of bytes: "1 byte needs 1 cluster" but "9000 bytes need 3
    // clusters, the chain has 2", the latter for clusters of 4096 bytes.
    Print("  %s: %s need%s %s, the chain has %u\n", TextPath(model, m.node).c_str(),
          Counted(nodes[m.node].Size(), "byte", "bytes").c_str(),
          nodes[m.node].Size() == 1 ? "s" : "",
          Counted(m.clustersNeeded, "cluster", "clusters").c_str(), m.clustersInChain);
  }
  PrintMore(kListLimit, a.sizeMismatches.size());

  Heading("Broken chains", a.brokenChains.size());
  for (std::size_t k = 0; k < a.brokenChains.size() && k < kListLimit; ++k) {
    const std::size_t i = a.brokenChains[k];
    // EndText supplies the middle of the sentence, as in "ends on a free entry at cluster 7 after
    // 3 clusters"; a new text there has to read well in this place.
    Print("  %s: %s after %s\n", TextPath(model, i).c_str(), EndText(a.chains[i]).c_str(),
          Counted(a.chains[i].clusters, "cluster", "clusters").c_str());
  }
  PrintMore(kListLimit, a.brokenChains.size());

  Heading("Cross-links", a.crossLinks.size());
  for (std::size_t k = 0; k < a.crossLinks.size() && k < kListLimit; ++k) {
    const CrossLink& x = a.crossLinks[k];
    Print("  %s and %s share %s from cluster %u\n", TextPath(model, x.first).c_str(),
          TextPath(model, x.second).c_str(), Counted(x.clusters, "cluster", "clusters").c_str(),
          x.firstShared);
  }
  PrintMore(kListLimit, a.crossLinks.size());

  Heading("Lost chains", a.lostChains.size());
  for (std::size_t k = 0; k < a.lostChains.size() && k < kListLimit; ++k) {
    const LostChain& lost = a.lostChains[k];
    Print("  from cluster %u: %s%s\n", lost.start,
          Counted(lost.clusters, "cluster", "clusters").c_str(),
          lost.circular ? ", in a circle" : "");
  }
  PrintMore(kListLimit, a.lostChains.size());

  // Unlike the lists above, this one is dropped altogether when empty, with no "none" line.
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
  // PrintExFatLists dereferences model.exFat without a test of its own, so this check has to stay
  // in front of it.
  if (model.exFat.has_value()) {
    PrintExFatLists(model);
  }
}

}  // namespace fatextents::tool

// `fatextents runs` as text.
#include "output/runs_text.h"

#include "output/file_facts.h"
#include "output/shown_path.h"
#include "output/text_format.h"
#include "text/escape.h"

namespace fatextents::tool {

// Prints one file's facts line by line, then walks its runs a block at a time and pairs each with
// the bytes of the volume it covers. A root directory in a region of its own, and a file without
// runs, return early, before any run is looked at. The run number and the range cutter live
// outside the block callback, as both carry on from one block to the next.
void PrintRunsText(const FileRuns& file, const fatview::Geometry& layout,
                   std::uint64_t volumeOffset) {
  const FileRecord facts = file.Record();
  Print("%s\n", file.textPath.c_str());
  Print("  short path     %s\n", TextShortPath(file.shortPath).c_str());
  if (file.rootRegion.has_value()) {
    const RootRegion& region = *file.rootRegion;
    // With no sectors there is no last one: firstSector + 0 - 1 would name a sector before the
    // region.
    if (region.sectors == 0) {
      Print("  root region    no sectors (BPB_RootEntCnt is 0)\n");
    } else {
      Print("  root region    sectors %u-%u (%u)  bytes offset %llu length %llu\n",
            region.firstSector, region.firstSector + region.sectors - 1, region.sectors,
            static_cast<unsigned long long>(region.offset),
            static_cast<unsigned long long>(region.length));
    }
    Print(
        "  the FAT%d root directory lies in a region of its own, before the data clusters: it "
        "has no clusters\n",
        layout.FatBits());
    return;
  }
  if (file.directory) {
    Print("  directory\n");
  } else {
    Print("  size           %llu byte%s\n", static_cast<unsigned long long>(file.size),
          file.size == 1 ? "" : "s");
  }
  Print("  first cluster  %u\n", file.firstCluster);
  Print("  fragments      %llu\n", static_cast<unsigned long long>(RunCount(facts)));
  if (RunCount(facts) == 0) {
    Print("  no clusters: nothing on the volume\n");
    return;
  }
  // Next is given just one run at a time, so the cutter has to keep track of how much of the size
  // is used up. It must see every run once and in file order.
  ByteRangeCutter cutter(RangeLayout::Of(layout, volumeOffset), facts.directory, facts.size);
  std::uint64_t k = 0;
  ForEachRunBlock(facts, [&](std::span<const ClusterRun> runs) {
    for (const ClusterRun& run : runs) {
      // The range includes its last cluster: start 10 and count 3 print "clusters 10-12 (3)".
      Print("  run %-4llu clusters %u-%u (%u)", static_cast<unsigned long long>(++k), run.start,
            run.start + run.count - 1, run.count);
      ByteRange range;
      if (cutter.Next(run, &range)) {
        Print("  bytes offset %llu length %llu", static_cast<unsigned long long>(range.offset),
              static_cast<unsigned long long>(range.length));
      } else {
        // The chain is longer than the size needs. Such a run is still listed, so that the run
        // numbers agree with the fragment count above.
        Print("  past the size: no data");
      }
      Print("\n");
    }
  });
  Print("  allocated      %llu bytes\n",
        static_cast<unsigned long long>(AllocatedBytes(facts, layout)));
}

}  // namespace fatextents::tool

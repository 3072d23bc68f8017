// src/fatruns: runs of one entry value in FAT entries held in memory (the
// free clusters, the bad ones), found by vector code picked once for the
// processor. Pure functions over bytes that someone else read: no I/O, no
// allocation, no volume state. The library's free and bad runs
// (src/volumewide) and the command's `free` both find their runs here; what
// a run means and where the entries come from belong to them.
//
// This file: the ends of runs in a span of entries.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fatextents {

// Entries looked at together by FindRunEdges: a bit each in one mask.
inline constexpr std::size_t kRunEdgeBlock = 64;

// What a span holds: entries of width bytes (2 or 4), little-endian, of which
// the bits in keep count (a FAT32 entry's low 28; every bit of a 2-byte one,
// keep then being 0xFFFF), and the value whose runs are wanted.
struct RunEdgeScan {
  std::size_t width;
  std::uint32_t keep;
  std::uint32_t value;
};

// The words FindRunEdges may write from edges[count] on for count entries.
constexpr std::size_t RunEdgeRoom(std::size_t count) {
  return (count + kRunEdgeBlock - 1) / kRunEdgeBlock * kRunEdgeBlock + 16;
}

// The entries of clusters first .. first + count - 1, from entries on: the
// clusters where a run of entries holding scan.value starts, and the ones
// just past where it ends, stored from edges[count...] on in order, so that
// starts are at even places and ends at odd ones. A run is under way before
// first when edgeCount is odd, and one still under way at the end is left
// open (edgeCount odd again). Returns the new edgeCount; up to
// RunEdgeRoom(count) words from edges + edgeCount may be written.
std::size_t FindRunEdges(const std::uint8_t* entries, const RunEdgeScan& scan, std::uint32_t first,
                         std::size_t count, std::uint32_t* edges, std::size_t edgeCount);

// Ends of runs as FindRunEdges keeps them: edges and how many are there.
struct RunEdgeList {
  std::uint32_t* edges;
  std::size_t count;
};

// FindRunEdges for two values at once, in one pass over the entries: the
// ends of the runs of scan.value added to *runs, those of otherValue (which
// is not scan.value) to *otherRuns, each list as FindRunEdges would leave
// it, with the same room.
void FindRunEdgesOfTwo(const std::uint8_t* entries, const RunEdgeScan& scan,
                       std::uint32_t otherValue, std::uint32_t first, std::size_t count,
                       RunEdgeList* runs, RunEdgeList* otherRuns);

// The vector code that looks at 4-byte entries: the widest the processor has
// (kWidest), at most AVX2, or the one every processor has. Tests name a
// narrower one so that each is seen to give the same runs.
enum class RunKernel { kWidest, kAvx2, kPortable };
void UseRunKernel(RunKernel kernel);

}  // namespace fatextents

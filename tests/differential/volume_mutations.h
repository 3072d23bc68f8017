// Mutations of a real FAT12, FAT16 or FAT32 volume for the differential test:
// a fixed list of kinds (BPB fields and bits, the type text, FAT entries in
// the first and the second FAT, directory entries' names, attributes, first
// clusters, sizes and long-name slots, and two of these at once), each aimed at what a raw scan of
// the unmutated volume finds and filled in from a seeded generator, so that a mutant is the same on
// every run and can be made again by its number alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fatview/geometry.h"
#include "support/list_runs.h"

namespace fatextents::testing {

// Bytes written over the volume at an offset.
struct Patch {
  std::uint64_t offset = 0;
  std::vector<std::uint8_t> bytes;
};

struct Mutation {
  std::string what;  // "dir entry \FOTOS\CAFNO~1.JPG @0x5e40: DIR_FstClusLO := 0xffff"
  std::vector<Patch> patches;
};

// One short entry of the unmutated volume (not a dot entry, not the label).
struct EntryTarget {
  std::uint64_t offset = 0;     // of its 32 bytes in the volume
  std::uint64_t directory = 0;  // the offset of its directory's first entry
  std::string shortPath;        // "\DOCS\LONGFI~1.TXT"
  bool isDirectory = false;
  std::uint32_t firstCluster = 0;
  std::vector<ListRun> chain;  // its clusters, as the view follows them
};

// What a mutation may aim at, found by a raw scan of the unmutated volume.
struct MutationTargets {
  fatview::Geometry geometry;
  std::vector<EntryTarget> entries;
  std::vector<std::uint64_t> longNameSlots;  // offsets of long-name entries
  std::vector<std::uint64_t> dotEntries;     // offsets of "." and ".." entries
  std::uint64_t labelEntry = 0;              // offset of the root's label entry; 0 when none
};

// Scans the directories of a sound volume. False when the FAT view cannot
// open it or a directory cannot be followed.
bool FindTargets(const std::vector<std::uint8_t>& volume, MutationTargets* targets,
                 std::string* error);

// The number of mutation kinds; mutant n is of kind n % MutationKindCount().
std::size_t MutationKindCount();

// Mutant number index of the volume: its kind, and its values drawn from a
// generator seeded with seed and index. Never empty: a kind without a target
// on this volume falls back to a bit flip in the BPB.
Mutation MakeMutation(const MutationTargets& targets, const std::vector<std::uint8_t>& volume,
                      std::uint32_t seed, std::size_t index);

}  // namespace fatextents::testing

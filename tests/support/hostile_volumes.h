// Volumes shaped as an attacker would shape them against a whole-volume walk:
// small images (a few KiB to 60 MiB) whose FAT and directories make a naive
// walk cost time or memory that grows with files × chain length, with depth²,
// or with the system area's claimed size. Each is built byte by byte on a
// CraftedVolume; the data region is held only as far as a directory needs it
// (the walk never reads a file's clusters).
#pragma once

#include <cstdint>
#include <vector>

namespace fatextents::testing {

// FAT16 of `clusters` clusters (at most 65,524) linked into one chain
// 2 → 3 → ... → clusters + 1 → end, and `files` root files (at most 65,535)
// that each start inside it, evenly spread, the first at cluster 2; each
// size is the rest of the chain, so the only damage is cross-links.
std::vector<std::uint8_t> FilesIntoOneChain(std::uint32_t files, std::uint32_t clusters = 65524);

// FAT32 with one FAT of `clusters` clusters: the root at clusters 2 and 3
// (at most 32 files), and clusters 4 .. clusters + 1 linked into one chain
// that `files` root files start inside, evenly spread, the first at cluster
// 4. 15.7 million clusters make a 60 MiB image.
std::vector<std::uint8_t> FilesSharingOneLongChain(std::uint32_t files, std::uint32_t clusters);

// FAT16 whose root holds one directory, /LOOP, of `clusters` clusters
// (2 .. clusters + 1), and every one of its entries is a directory that
// starts at one of those clusters: entry i at cluster 2 + i % clusters.
std::vector<std::uint8_t> DirectoryPointingIntoItself(std::uint32_t clusters);

// FAT16 whose root holds `directories` directories (at most 512), each of
// `files` empty files: a tree of many entries and no clusters but the
// directories', sound in every part.
std::vector<std::uint8_t> ManyEmptyFiles(std::uint32_t directories, std::uint32_t files);

// The damaged entry in each directory of DeepTree.
enum class DeepDamage {
  kSizeMismatch,  // a file whose size needs two clusters while it has none
  kLeadsBack,     // a directory entry that leads back to its own directory
};

// FAT16 with `levels` directories nested one in the other, each named with
// a long name of nameLength characters (at most 255), and one damaged entry
// in each.
std::vector<std::uint8_t> DeepTree(std::uint32_t levels, DeepDamage damage,
                                   std::uint32_t nameLength = 255);

// FAT16 of 65,524 clusters, every other one in use (a chain of one
// cluster each, in no entry), and `files` deleted root entries (at most
// 65,535) that each claim the whole volume from cluster 2: a contiguous
// allocation of each would alternate free and in use 65,524 times.
std::vector<std::uint8_t> DeletedEntriesClaimingTheVolume(std::uint32_t files);

// A FAT32 layout of 65,524 clusters whose boot sector claims 255 FATs of
// 16,777,215 sectors each: a system area of 4.28 billion sectors before
// cluster 2. The image holds the reserved sectors and the first FAT's
// entries only (272 KiB).
std::vector<std::uint8_t> HugeSystemArea();

}  // namespace fatextents::testing

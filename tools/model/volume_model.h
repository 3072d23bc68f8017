// The model room: what the walk builds and the commands' result types (the
// one file record, file_record.h, and the runs of a file too long to hold,
// run_blocks.h; what `runs` finds, file_runs.h; what only an exFAT volume
// has, exfat_facts.h; the volume's health as `report` reads it,
// volume_health.h). This header: the volume as the report and the map
// see it, the geometry, every FAT entry and every file and directory
// reached from the root (this header), held in per-cluster arrays that cost
// nothing until they are written (cluster_array.h). LoadVolumeModel
// (walk/volume_walk.h) fills it from a real volume, tests build it by hand;
// the analysis and the output only read it.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "fatview/geometry.h"
#include "model/cluster_array.h"
#include "model/exfat_facts.h"
#include "ondisk/dir_entry_fields.h"
#include "ondisk/fat_entry.h"
#include "treewalk/tree_walk.h"

namespace fatextents::tool {

// Consecutive clusters: start, start + 1, ..., start + count - 1.
struct ClusterRun {
  std::uint32_t start = 0;
  std::uint32_t count = 0;
  bool operator==(const ClusterRun& other) const = default;
};

struct FreeRunSizes {
  static constexpr std::size_t kClasses = 32;
  std::array<std::uint64_t, kClasses> runs{};
  std::array<std::uint64_t, kClasses> clusters{};
  void Add(std::uint32_t count) {
    const auto k = static_cast<std::size_t>(std::bit_width(count) - 1);
    ++runs[k];
    clusters[k] += count;
  }
  bool operator==(const FreeRunSizes& other) const = default;
};

// What the entries of a FAT's data clusters hold, counted (FatCounter).
struct FatCounts {
  std::uint64_t free = 0;
  std::uint64_t bad = 0;
  std::uint64_t freeRuns = 0;
  ClusterRun largestFreeRun;  // the first of the longest; count 0 for none
  // The free runs by size: entry k counts the runs of 2^k to 2^(k+1) - 1
  // clusters, and the clusters they hold.
  FreeRunSizes freeRunSizes;
  // The top four bits of the FAT32 entries as read, ORed together: the
  // entries leave them out (walk/fat_slices.h), so the FAT's bytes are the
  // entries' only while this is 0.
  std::uint32_t fat32ReservedBits = 0;
  bool operator==(const FatCounts& other) const = default;
};

// A FileNode's parent when it has none: the walk's (treewalk/tree_walk.h).
inline constexpr std::uint32_t kNoParent = treewalk::kNoParent;

// What a WalkError is about besides a node: the FAT16 root region, which has
// no node, or the whole volume.
inline constexpr std::uint32_t kRootRegion = treewalk::kRootRegion;
inline constexpr std::uint32_t kWholeVolume = kNoParent - 1;

// A directory that the walk could not list in full, or did not list. It
// names its node rather than holding its path, which is as long as the tree
// is deep: a path per error would make the errors of a deep tree cost its
// depth squared.
struct WalkError {
  std::uint32_t node = kWholeVolume;  // or kRootRegion
  std::string message;
  bool operator==(const WalkError& other) const = default;
};

// One file or directory entry reached by the walk. The walk stores each
// node's own name and its directory's node, and the whole path is put
// together (NodePath) only for the few nodes that are printed. The names are
// kept in a few long strings of the model (VolumeModel::nameBlocks), so that
// tens of thousands of them take a few allocations, not one each.
// No default member values: the node array (a ClusterArray) is then sized
// without a write, and the walk's threads each write the nodes of the
// directories they take (volume_walk.cpp). Every field is set where a node
// is made.
struct FileNode {
  std::size_t nameOffset;  // the name: VolumeModel::NameOf
  std::uint32_t nameBlock;
  std::uint32_t nameLength;
  std::uint32_t firstCluster;
  std::uint32_t size;
  std::uint32_t parent;  // index of the node of its directory; kNoParent for none
  bool isDirectory;
  // The size's bits 32-47: an exFAT file's DataLength is 64 bits (no volume
  // holds a file of 2^48 bytes); 0 on FAT, in the padding it had anyway.
  std::uint16_t sizeHigh;

  std::uint64_t Size() const { return size | (std::uint64_t{sizeHigh} << 32); }
};
static_assert(sizeof(FileNode) <= 32, "the size's high bits fit the padding");
static_assert(std::is_trivially_default_constructible_v<FileNode>,
              "the node array is sized without a write");

struct VolumeModel {
  fatview::Geometry layout;
  // The FAT entry of every cluster, indexed by cluster number (entries 0 and
  // 1 included), clusterCount + 2 of them; FAT32 entries without their top
  // four bits.
  ClusterArray<std::uint32_t> fat;
  // The counts of fat's entries 2 .. MaxCluster, when the walk took them as
  // it read the FAT; a model built otherwise has none, and the analysis
  // counts them itself.
  std::optional<FatCounts> fatCounts;
  // Every file and directory, the FAT32 root ("/") included; the FAT16 root
  // region holds no clusters and has no node. Large arrays of them are in
  // huge pages, as the model's per-cluster arrays are.
  ClusterArray<FileNode> nodes;
  // The strings that hold the nodes' names; the first is AddNode's.
  std::vector<std::string> nameBlocks = std::vector<std::string>(1);
  // Directories that could not be listed in full, or were not listed, in
  // the order the walk came to them (WalkErrorText).
  std::vector<WalkError> walkErrors;
  // The few names that did not decode whole (U+FFFD stands in the name for
  // what was lost): (node, the name's bytes as the volume stores them), in
  // rising node order. Empty on nearly every volume.
  std::vector<std::pair<std::size_t, std::string>> rawNames;
  // The first data cluster past the end of an image cut short (the command
  // sets it from the volume's health before the analysis): the clusters in
  // use from it on are unreadable rather than lost. None past the last.
  std::uint32_t firstUnreadableCluster = 0xFFFFFFFFu;
  // Adds a node and returns its index. name is the entry's name ("Long
  // Name.jpg", long names where the entries have them), or, for a node
  // without a parent, its whole path ("/DCIM/x.jpg"; "/" for the FAT32 root).
  std::size_t AddNode(std::string_view name, std::uint32_t firstCluster, std::uint32_t size,
                      bool isDirectory, std::uint32_t parent = kNoParent) {
    std::string& block = nameBlocks.front();
    const std::size_t offset = block.size();
    block.append(name);
    return AddNodeNamed(0, offset, name.size(), firstCluster, size, isDirectory, parent);
  }
  // Adds a node whose name is already held: length bytes at offset of
  // nameBlocks[block].
  std::size_t AddNodeNamed(std::uint32_t block, std::size_t offset, std::size_t length,
                           std::uint32_t firstCluster, std::uint32_t size, bool isDirectory,
                           std::uint32_t parent) {
    FileNode& node = nodes.emplace_back();
    node.nameOffset = offset;
    node.nameBlock = block;
    node.nameLength = static_cast<std::uint32_t>(length);
    node.firstCluster = firstCluster;
    node.size = size;
    node.parent = parent;
    node.isDirectory = isDirectory;
    node.sizeHigh = 0;
    return nodes.size() - 1;
  }
  std::string_view NameOf(std::size_t node) const {
    const FileNode& n = nodes[node];
    return std::string_view(nameBlocks[n.nameBlock]).substr(n.nameOffset, n.nameLength);
  }
  // The bytes as stored of a node's name when it did not decode whole; empty
  // when it did.
  std::string_view RawNameOf(std::size_t node) const {
    const auto found = std::lower_bound(rawNames.begin(), rawNames.end(), node,
                                        [](const std::pair<std::size_t, std::string>& raw,
                                           std::size_t n) { return raw.first < n; });
    return found != rawNames.end() && found->first == node ? std::string_view(found->second)
                                                           : std::string_view();
  }
  // The FAT32 root: walked like a directory, counted as none.
  bool IsRoot(std::size_t node) const {
    return nodes[node].parent == kNoParent && NameOf(node) == "/";
  }
  // An exFAT volume's own facts; none for a FAT volume, whose layout.type
  // then says which FAT it is.
  std::optional<ExFatFacts> exFat;
  // An exFAT volume's allocation bitmap or up-case table: in use, no file.
  bool IsStructure(std::size_t node) const {
    return exFat.has_value() && node >= 1 && node <= exFat->structureNodes;
  }
};

// The whole path of a node, each name as show(name, top) gives it: top is
// true for the name of the node the climb ends at, a path of its own ("/",
// "/DCIM"). A parent always comes before its children, so the climb stops at
// a parent index that does not (which the walk never stores).
template <typename Show>
std::string NodePathShown(const VolumeModel& model, std::size_t node, const Show& show) {
  std::vector<std::size_t> line = {node};  // node, its directory, ..., the top
  for (std::size_t i = node; model.nodes[i].parent < i;) {
    i = model.nodes[i].parent;
    line.push_back(i);
  }
  std::string path = show(model.NameOf(line.back()), true);
  for (std::size_t k = line.size() - 1; k-- > 0;) {
    if (path != "/") {
      path += '/';
    }
    path += show(model.NameOf(line[k]), false);
  }
  return path;
}

// The whole path of a node: "/DCIM/Long Name.jpg", "/" for the FAT32 root.
inline std::string NodePath(const VolumeModel& model, std::size_t node) {
  return NodePathShown(model, node, [](std::string_view name, bool) { return std::string(name); });
}

// A walk error as one line: "/DCIM/Old: message", "/: message" for the FAT16
// root, the message alone for the whole volume.
inline std::string WalkErrorText(const VolumeModel& model, const WalkError& error) {
  if (error.node == kWholeVolume) {
    return error.message;
  }
  std::string text = error.node == kRootRegion ? std::string("/") : NodePath(model, error.node);
  text += ": ";
  text += error.message;
  return text;
}

// What a FAT entry says about the cluster after its own.
using EntryKind = FatEntryKind;

// Inline: the analysis classifies every entry of the FAT, more than once.
inline EntryKind ClassifyEntry(const fatview::Geometry& layout, std::uint32_t value) {
  return layout.Format().Classify(value, layout.clusterCount);
}

}  // namespace fatextents::tool

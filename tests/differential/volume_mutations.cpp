// The mutation kinds of the differential test, and the raw scan that finds
// their targets.
#include "differential/volume_mutations.h"

#include <random>

#include "differential/view_oracle.h"
#include "ondisk/boot_sector_fields.h"
#include "ondisk/byte_order.h"
#include "ondisk/dir_entry_fields.h"

namespace fatextents::testing {
namespace {

using fatview::FatType;
using fatview::Geometry;

// Digits come out lowest first and go in at the front: 0x1f gives 'f', then '1'. The do-while runs
// once even for 0, which so reads "0x0" and not a bare "0x".
std::string Hex(std::uint64_t value) {
  static const char kDigits[] = "0123456789abcdef";
  std::string digits;
  do {
    digits.insert(digits.begin(), kDigits[value % 16]);
    value /= 16;
  } while (value != 0);
  return "0x" + digits;
}

// Cuts value to its low width bytes, lowest first: 0x1234 with width 2 gives 34 12. Width may be
// at most 4, since a shift by 32 or more is undefined for a 32-bit value.
std::vector<std::uint8_t> LittleEndian(std::uint32_t value, std::uint32_t width) {
  std::vector<std::uint8_t> bytes(width);
  for (std::uint32_t i = 0; i < width; ++i) {
    bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  return bytes;
}

// The inverse of LittleEndian, with the same limit of 4 bytes. The index is not checked, so offset
// + width must lie within the volume.
std::uint32_t LoadLe(const std::vector<std::uint8_t>& volume, std::uint64_t offset,
                     std::uint32_t width) {
  std::uint32_t value = 0;
  for (std::uint32_t i = 0; i < width; ++i) {
    value |= static_cast<std::uint32_t>(volume[offset + i]) << (8 * i);
  }
  return value;
}

// The byte ranges of a directory: the FAT12/16 root region, or one range
// per cluster of its chain.
struct Range {
  // Counted from the start of the volume, so it serves directly as an index into its bytes.
  std::uint64_t offset;
  std::uint64_t bytes;
};

// Turns the blank-padded 8 + 3 bytes into the form a path uses: "README  TXT" gives "README.TXT",
// and a blank extension leaves no dot behind. The bytes are kept as stored, with no code page
// applied, as in ViewPath::shortPath.
std::string ShortName(const std::uint8_t* e) {
  std::string base(reinterpret_cast<const char*>(e), 8);
  std::string ext(reinterpret_cast<const char*>(e + 8), 3);
  while (!base.empty() && base.back() == ' ') {
    base.pop_back();
  }
  while (!ext.empty() && ext.back() == ' ') {
    ext.pop_back();
  }
  return ext.empty() ? base : base + "." + ext;
}

// Collects the targets of one directory, then recurses into its subdirectories. A directory's
// entries are therefore appended before those of its children, and the first entry in the list is
// one of the root's, which NameCopy relies on. On failure the targets gathered so far stay in
// place.
bool ScanDirectory(ViewOracle& view, const std::vector<std::uint8_t>& volume,
                   const std::vector<Range>& ranges, const std::string& path, int depth,
                   MutationTargets* targets, std::string* error) {
  const Geometry& g = view.geometry();
  // No ranges means a directory without clusters, or a FAT32 root whose chain is not sound. The
  // depth limit ends the recursion when a subdirectory leads back to one of its ancestors, which
  // would otherwise go on without end.
  if (ranges.empty() || depth > 16) {
    *error = "directory " + path + " cannot be followed";
    return false;
  }
  std::vector<EntryTarget> subdirectories;
  bool ended = false;  // the end mark ends the directory, whichever range holds it
  for (std::size_t r = 0; r < ranges.size() && !ended; ++r) {
    const Range& range = ranges[r];
    for (std::uint64_t at = range.offset; at + kDirEntryBytes <= range.offset + range.bytes;
         at += kDirEntryBytes) {
      const std::uint8_t* e = volume.data() + at;
      if (e[kDirName] == kDirEntryEnd) {
        ended = true;
        break;
      }
      // A free slot is only a gap: entries after it still count, unlike those after the end mark.
      if (e[kDirName] == kDirEntryFree) {
        continue;
      }
      // This test has to come before the one for the volume label: the attribute of a long-name
      // part includes the volume-label bit, so these slots would otherwise be taken for labels.
      if ((e[kDirAttr] & kAttrLongNameMask) == kAttrLongName) {
        targets->longNameSlots.push_back(at);
        continue;
      }
      if (e[kDirName] == '.') {
        targets->dotEntries.push_back(at);
        continue;
      }
      if ((e[kDirAttr] & kAttrVolumeId) != 0) {
        // Only a label in the root is kept, the last one if there are several. NameCopy reads
        // offset 0 as "no label", which is unambiguous because the boot sector lies there.
        if (depth == 0) {
          targets->labelEntry = at;
        }
        continue;
      }
      EntryTarget entry;
      entry.offset = at;
      // The start of the first range identifies the directory. Entries in its later clusters carry
      // the same value, so NameCopy can tell siblings by comparing it.
      entry.directory = ranges.front().offset;
      entry.shortPath = path + "\\" + ShortName(e);
      entry.isDirectory = (e[kDirAttr] & kAttrDirectory) != 0;
      entry.firstCluster = LoadLe16(e + kDirFstClusLO);
      // The high half counts on FAT32 alone: high 0x0001 and low 0x0002 make cluster 65538 there,
      // but cluster 2 on FAT12/16.
      if (g.type == FatType::kFat32) {
        entry.firstCluster |= static_cast<std::uint32_t>(LoadLe16(e + kDirFstClusHI)) << 16;
      }
      std::string why;
      // First cluster 0 is an entry without clusters and keeps an empty chain. Any other start
      // must have a sound chain, or the whole scan fails: the mutations need an undamaged volume
      // to begin with.
      if (entry.firstCluster != 0) {
        entry.chain = view.Chain(entry.firstCluster, &why);
        if (entry.chain.empty()) {
          *error = entry.shortPath + ": " + why;
          return false;
        }
      }
      targets->entries.push_back(entry);
      if (entry.isDirectory) {
        subdirectories.push_back(entry);
      }
    }
  }
  // These are copies, not references into targets->entries, because the recursion appends to that
  // vector and may move its elements.
  for (const EntryTarget& sub : subdirectories) {
    std::vector<Range> subRanges;
    // A run (5, 3) becomes three ranges, for clusters 5, 6 and 7, in chain order. The order
    // matters because the end mark in one cluster hides all the clusters after it.
    for (const auto& [start, count] : sub.chain) {
      for (std::uint32_t c = start; c < start + count; ++c) {
        subRanges.push_back({g.ClusterOffset(c), g.ClusterBytes()});
      }
    }
    if (!ScanDirectory(view, volume, subRanges, sub.shortPath, depth + 1, targets, error)) {
      return false;
    }
  }
  return true;
}

// The seed and the mutant's number go through std::seed_seq, whose mixing
// the standard fixes as it fixes the generator's output.
std::mt19937 Seeded(std::uint32_t seed, std::size_t index) {
  std::seed_seq sequence{seed, static_cast<std::uint32_t>(index)};
  return std::mt19937(sequence);
}

// The seeded draws of one mutant.
class Draw {
 public:
  // Each mutant has a generator of its own, so it can be made again without making those before
  // it. Within a mutant the order and number of draws matter: one more draw changes what the later
  // ones give.
  Draw(std::uint32_t seed, std::size_t index) : generator_(Seeded(seed, index)) {}
  // A number below n (n > 0). The generator's output is fixed by the
  // standard; the reduction is ours, so that every library draws alike.
  std::uint32_t Below(std::size_t n) {
    return static_cast<std::uint32_t>(generator_() % static_cast<std::uint32_t>(n));
  }
  // The result refers into values, so the vector must outlive it. An empty vector is not allowed,
  // as Below would divide by zero.
  template <typename T>
  const T& From(const std::vector<T>& values) {
    return values[Below(values.size())];
  }

 private:
  std::mt19937 generator_;
};

// What every kind works from. It holds references only and lives for one MakeMutation call.
// Because draw is a reference to a non-const object, a kind can advance the generator through a
// const Context.
struct Context {
  const MutationTargets& targets;
  const std::vector<std::uint8_t>& volume;
  Draw& draw;
  const Geometry& g() const { return targets.geometry; }
  bool fat32() const { return g().type == FatType::kFat32; }
};

// Only describes the change as a single patch; the volume's bytes are left alone. The offset
// counts from the start of the volume.
Mutation SetBytes(std::string what, std::uint64_t offset, std::vector<std::uint8_t> bytes) {
  Mutation m;
  m.what = std::move(what);
  m.patches.push_back({offset, std::move(bytes)});
  return m;
}

// Picks a byte in [first, end), which must not be empty, then one of its bits. A stored 0x08 with
// bit 3 drawn becomes 0x00. Unlike the value lists of other kinds, a flip is sure to change the
// byte.
Mutation FlipBit(const Context& c, std::uint64_t first, std::uint64_t end,
                 const std::string& where) {
  const std::uint64_t offset = first + c.draw.Below(end - first);
  const std::uint32_t bit = c.draw.Below(8);
  const auto value = static_cast<std::uint8_t>(c.volume[offset] ^ (1u << bit));
  return SetBytes(where + " byte " + Hex(offset) + " bit " + std::to_string(bit) + ": " +
                      Hex(c.volume[offset]) + " -> " + Hex(value),
                  offset, {value});
}

// BPB bytes 11 up to the end of the BPB of the volume's layout.
Mutation BpbBitFlip(const Context& c) {
  return FlipBit(c, kBpbBytsPerSec, c.fat32() ? 90 : 62, "BPB");
}

struct Field {
  const char* name;
  std::uint32_t offset;
  std::uint32_t width;
};

Mutation BpbFieldSet(const Context& c) {
  std::vector<Field> fields = {
      {"BPB_BytsPerSec", kBpbBytsPerSec, 2}, {"BPB_SecPerClus", kBpbSecPerClus, 1},
      {"BPB_RsvdSecCnt", kBpbRsvdSecCnt, 2}, {"BPB_NumFATs", kBpbNumFATs, 1},
      {"BPB_RootEntCnt", kBpbRootEntCnt, 2}, {"BPB_TotSec16", kBpbTotSec16, 2},
      {"BPB_FATSz16", kBpbFATSz16, 2},       {"BPB_TotSec32", kBpbTotSec32, 4}};
  if (c.fat32()) {
    fields.push_back({"BPB_FATSz32", kBpbFATSz32, 4});
    fields.push_back({"BPB_RootClus", kBpbRootClus, 4});
    // The two FAT32 fields are listed twice to be drawn more often: each has 2 chances in 12
    // instead of 1 in 10.
    fields.push_back({"BPB_FATSz32", kBpbFATSz32, 4});
    fields.push_back({"BPB_RootClus", kBpbRootClus, 4});
  }
  const Field& f = c.draw.From(fields);
  const std::uint32_t old = LoadLe(c.volume, f.offset, f.width);
  // The 4-byte case is apart because 1u << 32 would be undefined. Width 2 gives 0x10000 - 1 =
  // 0xFFFF.
  const std::uint32_t all = f.width == 4 ? 0xFFFFFFFFu : (1u << (8 * f.width)) - 1;
  const std::vector<std::uint32_t> values = {0,
                                             1,
                                             old - 1,
                                             old + 1,
                                             old * 2,
                                             old / 2,
                                             all,
                                             old + 16,
                                             old - 16,
                                             2,
                                             c.g().MaxCluster() + 1,
                                             c.g().MaxCluster()};
  // The candidates are computed in 32 bits and may wrap; the mask brings them into the field. For
  // a 1-byte field holding 1, old - 16 is 0xFFFFFFF1 and becomes 0xF1, or 241. The value drawn may
  // also equal the old one.
  const std::uint32_t value = c.draw.From(values) & all;
  return SetBytes(std::string(f.name) + ": " + std::to_string(old) + " -> " + std::to_string(value),
                  f.offset, LittleEndian(value, f.width));
}

// The type text of either BPB layout, which says nothing about the type.
Mutation TypeText(const Context& c) {
  const std::vector<std::string> texts = {"FAT12   ", "FAT16   ", "FAT32   ", "FAT     ",
                                          "        "};
  // The position is drawn without regard to the volume's own type, so the text may land where the
  // other layout keeps it. Every text is padded to eight characters, so the patch has the same
  // length whichever is drawn.
  const std::uint32_t offset = c.draw.Below(2) == 0 ? kBsFilSysType16 : kBsFilSysType32;
  const std::string& text = c.draw.From(texts);
  return SetBytes("type text at " + std::to_string(offset) + " := \"" + text + "\"", offset,
                  std::vector<std::uint8_t>(text.begin(), text.end()));
}

// A cluster some file or directory holds, and the chain it belongs to.
const EntryTarget* WithClusters(const Context& c) {
  // The draw is among entries, so a file of one cluster is as likely as a long one. When no entry
  // holds a cluster the result is null and nothing is drawn; the callers then fall back to
  // BpbBitFlip.
  std::vector<const EntryTarget*> held;
  for (const EntryTarget& e : c.targets.entries) {
    if (!e.chain.empty()) {
      held.push_back(&e);
    }
  }
  return held.empty() ? nullptr : c.draw.From(held);
}

// Draws a run first and then a cluster in it, so short runs weigh more: with runs (10, 1) and (20,
// 99), cluster 10 comes up half the time.
std::uint32_t ClusterOf(const Context& c, const EntryTarget& e) {
  const ListRun& run = c.draw.From(e.chain);
  return run.first + c.draw.Below(run.second);
}

// The byte offset of a cluster's FAT entry in FAT copy 0 or 1: 1.5, 2 or 4
// bytes an entry.
std::uint64_t FatEntryOffset(const Context& c, int copy, std::uint32_t cluster) {
  // With 1 reserved sector, 9 sectors per FAT and 512-byte sectors, copy 1 starts at sector 10,
  // byte 5120. Cluster 5 of a FAT12 volume adds 5 + 2 = 7, giving 5127.
  const std::uint64_t fatStart = static_cast<std::uint64_t>(c.g().reservedSectors) +
                                 static_cast<std::uint64_t>(copy) * c.g().sectorsPerFat;
  const std::uint64_t within = c.g().type == FatType::kFat12 ? cluster + cluster / 2
                               : c.fat32()                   ? std::uint64_t{cluster} * 4
                                                             : std::uint64_t{cluster} * 2;
  return fatStart * c.g().bytesPerSector + within;
}

Mutation FatEntrySet(const Context& c, int copy) {
  const EntryTarget* e = WithClusters(c);
  // A volume with a single FAT has no second copy to damage, and one without chains has no entry
  // worth aiming at; both get a BPB bit flip instead.
  if (e == nullptr || (copy == 1 && c.g().numFats < 2)) {
    return BpbBitFlip(c);
  }
  const std::uint32_t cluster = ClusterOf(c, *e);
  const int bits = c.g().FatBits();
  const std::uint32_t width = bits == 32 ? 4 : 2;
  const std::uint64_t offset = FatEntryOffset(c, copy, cluster);
  // Read from the same copy that will be written, so the four bits of a FAT12 neighbour put back
  // below are that copy's own.
  const std::uint32_t stored = LoadLe(c.volume, offset, width);
  // A FAT12 entry is 12 of the 16 bits at its offset: the high ones for an
  // odd cluster; the other four belong to its neighbour.
  const bool fat12 = bits == 12;
  const bool odd = (cluster & 1u) != 0;
  const std::uint32_t old = fat12 ? (odd ? stored >> 4 : stored & 0x0FFFu) : stored;
  const std::uint32_t mask = fat12 ? 0x0FFFu : bits == 16 ? 0xFFFFu : 0xFFFFFFFFu;
  const std::uint32_t bad = fat12 ? 0x0FF7u : bits == 16 ? 0xFFF7u : 0x0FFFFFF7u;
  const std::uint32_t end = fat12 ? 0x0FFFu : bits == 16 ? 0xFFFFu : 0x0FFFFFFFu;
  // The list is built before the choice, so its draw is spent whichever value is taken. The mask
  // then fits the choice to the entry: on FAT12/16 it cuts the last candidate back to the old
  // value, while on FAT32 that one changes only the top four bits.
  const std::vector<std::uint32_t> values = {
      0,
      1,
      bad,
      bad - 1,
      end,
      c.g().MaxCluster() + 1,
      c.g().MaxCluster(),
      2 + c.draw.Below(c.g().clusterCount),  // some data cluster
      cluster,                               // onto itself
      e->chain.front().first,                // back to the chain's start
      cluster + 2,                           // one cluster skipped
      (old & 0x0FFFFFFFu) | 0xF0000000u};    // FAT32's reserved top bits
  const std::uint32_t value = c.draw.From(values) & mask;
  std::uint32_t write = value;
  if (fat12) {
    // Puts the neighbour's four bits back around the new value. Odd cluster 5 with 0x0063 stored
    // holds 0x006; setting it to 0xFFF writes 0xFFF3, and the 3 of cluster 4 survives.
    write = odd ? (stored & 0x000Fu) | (value << 4) : (stored & 0xF000u) | value;
  }
  return SetBytes(std::string(copy == 0 ? "FAT" : "second FAT") + " entry of cluster " +
                      std::to_string(cluster) + " (" + e->shortPath + "): " + Hex(old) + " -> " +
                      Hex(value),
                  offset, LittleEndian(write, width));
}

Mutation FatBitFlip(const Context& c) {
  const EntryTarget* e = WithClusters(c);
  if (e == nullptr) {
    return BpbBitFlip(c);
  }
  const std::uint32_t cluster = ClusterOf(c, *e);
  const std::uint64_t offset = FatEntryOffset(c, 0, cluster);
  // On FAT12 4 of the 16 bits are the neighbour's, so one flip in four changes that entry and not
  // the one named in the text.
  return FlipBit(c, offset, offset + (c.fat32() ? 4 : 2),  // FAT12: and a neighbour's nibble
                 "FAT entry of cluster " + std::to_string(cluster) + " (" + e->shortPath + ")");
}

// Needs at least one entry, which FindTargets ensures by failing on a volume without any.
const EntryTarget& AnEntry(const Context& c) { return c.draw.From(c.targets.entries); }

std::string EntryText(const EntryTarget& e, const char* field) {
  return "dir entry " + e.shortPath + " @" + Hex(e.offset) + ": " + field;
}

Mutation NameFirstByte(const Context& c) {
  const EntryTarget& e = AnEntry(c);
  const std::uint8_t old = c.volume[e.offset];
  // The end mark hides this entry and all that follow it in the directory, the free mark hides
  // this one alone. The last value switches the case of a letter: 'A' (0x41) becomes 'a' (0x61).
  const std::vector<std::uint8_t> values = {kDirEntryEnd,
                                            kDirEntryFree,
                                            kDirEntryKanjiE5,
                                            '.',
                                            ' ',
                                            'a',
                                            static_cast<std::uint8_t>(old ^ 0x20u)};
  const std::uint8_t value = c.draw.From(values);
  return SetBytes(EntryText(e, "DIR_Name[0] := ") + Hex(value), e.offset, {value});
}

Mutation NameByte(const Context& c) {
  const EntryTarget& e = AnEntry(c);
  // Gives 1 to 10, the rest of the 11 name bytes; byte 0 has special values and is left to
  // NameFirstByte. From 8 on it falls in the extension.
  const std::uint32_t at = 1 + c.draw.Below(10);
  const std::vector<std::uint8_t> values = {
      ' ',
      '.',
      '~',
      '1',
      'A',
      'a',
      0x00,
      0x5C,
      0x90,
      0xE5,
      static_cast<std::uint8_t>(c.volume[e.offset + at] ^ (1u << c.draw.Below(8)))};
  const std::uint8_t value = c.draw.From(values);
  return SetBytes(EntryText(e, "DIR_Name[") + std::to_string(at) + "] := " + Hex(value),
                  e.offset + at, {value});
}

// Two entries of one directory with the same 8.3 name, or a file's name on
// the label's entry and the label's name on a file's: which one a lookup
// takes is the question.
Mutation NameCopy(const Context& c) {
  const EntryTarget& e = AnEntry(c);
  std::vector<const EntryTarget*> siblings;
  for (const EntryTarget& other : c.targets.entries) {
    if (other.directory == e.directory && other.offset != e.offset) {
      siblings.push_back(&other);
    }
  }
  const std::uint64_t label = c.targets.labelEntry;
  // 0 puts a root entry's name on the label and 1 the label's name on e. In the remaining cases,
  // including a volume without a label or an e outside the root for 1, e takes a sibling's name.
  const std::uint32_t choice = c.draw.Below(3);
  if (label != 0 && choice == 0) {
    // The root is scanned first: its entries lead the list.
    std::vector<const EntryTarget*> inRoot;
    for (const EntryTarget& other : c.targets.entries) {
      if (other.directory == c.targets.entries.front().directory) {
        inRoot.push_back(&other);
      }
    }
    // The list cannot be empty here: the first entry is in the root and matches itself.
    const EntryTarget* root = c.draw.From(inRoot);
    // The two iterators in braces select the vector's range constructor and copy the 11 name
    // bytes. Attributes and first cluster stay, so afterwards two entries share a name but lead to
    // different data.
    return SetBytes("label entry @" + Hex(label) + " takes the name of " + root->shortPath, label,
                    {c.volume.begin() + static_cast<std::ptrdiff_t>(root->offset),
                     c.volume.begin() + static_cast<std::ptrdiff_t>(root->offset + kDirNameBytes)});
  }
  // The label lies in the root, so only an entry of the root can come to share a directory and a
  // name with it.
  if (label != 0 && choice == 1 && e.directory == c.targets.entries.front().directory) {
    return SetBytes(EntryText(e, "takes the label's name"), e.offset,
                    {c.volume.begin() + static_cast<std::ptrdiff_t>(label),
                     c.volume.begin() + static_cast<std::ptrdiff_t>(label + kDirNameBytes)});
  }
  if (siblings.empty()) {
    return NameByte(c);
  }
  const EntryTarget& from = *c.draw.From(siblings);
  return SetBytes(EntryText(e, "takes the name of ") + from.shortPath, e.offset,
                  {c.volume.begin() + static_cast<std::ptrdiff_t>(from.offset),
                   c.volume.begin() + static_cast<std::ptrdiff_t>(from.offset + kDirNameBytes)});
}

Mutation Attribute(const Context& c) {
  const EntryTarget& e = AnEntry(c);
  const std::uint8_t old = c.volume[e.offset + kDirAttr];
  // Several of these set the volume-label bit, which makes the view pass the entry over in a
  // lookup, so its path then names nothing. Toggling the directory bit makes a file's data be read
  // as a directory, or a directory pass for a file.
  const std::vector<std::uint8_t> values = {kAttrVolumeId,
                                            kAttrLongName,
                                            kAttrVolumeId | kAttrDirectory,
                                            static_cast<std::uint8_t>(old ^ kAttrDirectory),
                                            static_cast<std::uint8_t>(old | kAttrVolumeId),
                                            kAttrLongNameMask,
                                            0x4F,
                                            0x00,
                                            static_cast<std::uint8_t>(c.draw.Below(256))};
  const std::uint8_t value = c.draw.From(values);
  return SetBytes(EntryText(e, "DIR_Attr: ") + Hex(old) + " -> " + Hex(value), e.offset + kDirAttr,
                  {value});
}

Mutation FirstClusterLow(const Context& c) {
  const EntryTarget& e = AnEntry(c);
  // May be the same entry as e. When it is another one with clusters, taking over its first
  // cluster puts two entries on one chain.
  const EntryTarget& other = AnEntry(c);
  const std::vector<std::uint32_t> values = {0,
                                             1,
                                             0xFFFF,
                                             0xFFF7,
                                             c.g().MaxCluster() + 1,
                                             c.g().MaxCluster(),
                                             other.firstCluster,
                                             2 + c.draw.Below(c.g().clusterCount),
                                             e.firstCluster + 1};
  // Only the low half is replaced. On FAT32 the high half stays, so a start of 0x00010002 given
  // the value 5 becomes 0x00010005.
  const std::uint32_t value = c.draw.From(values) & 0xFFFFu;
  return SetBytes(EntryText(e, "DIR_FstClusLO := ") + Hex(value), e.offset + kDirFstClusLO,
                  LittleEndian(value, 2));
}

// On FAT12/16 the high half is no part of the first cluster.
Mutation FirstClusterHigh(const Context& c) {
  const EntryTarget& e = AnEntry(c);
  // On FAT32 0x0FFF and 0x1000 lie on either side of the 28 bits a cluster number uses: they give
  // starts from 0x0FFF0000 and from 0x10000000.
  const std::vector<std::uint32_t> values = {1, 0x0FFF, 0xFFFF, 0x1000, c.draw.Below(0x10000)};
  const std::uint32_t value = c.draw.From(values);
  return SetBytes(EntryText(e, "DIR_FstClusHI := ") + Hex(value), e.offset + kDirFstClusHI,
                  LittleEndian(value, 2));
}

Mutation FileSize(const Context& c) {
  const EntryTarget& e = AnEntry(c);
  const std::uint32_t old = LoadLe(c.volume, e.offset + kDirFileSize, 4);
  // The sizes disagree with the chain, which is left as it was: 1000 becomes 104000, for example.
  // ViewOracle::Answer goes by the chain and never looks at the size, so its runs stay the same.
  // The sums wrap at 32 bits.
  const std::vector<std::uint32_t> values = {0, 0xFFFFFFFFu, old + 1, old * 4 + 100000};
  const std::uint32_t value = c.draw.From(values);
  return SetBytes(EntryText(e, "DIR_FileSize := ") + std::to_string(value), e.offset + kDirFileSize,
                  LittleEndian(value, 4));
}

Mutation LongNameSlot(const Context& c) {
  if (c.targets.longNameSlots.empty()) {
    return NameByte(c);
  }
  const std::uint64_t slot = c.draw.From(c.targets.longNameSlots);
  // Any of the slot's 256 bits may change, so the damage can hit the name's characters as well as
  // the bytes that mark the slot as a long-name part.
  return FlipBit(c, slot, slot + kDirEntryBytes, "long-name slot @" + Hex(slot));
}

Mutation DotEntry(const Context& c) {
  if (c.targets.dotEntries.empty()) {
    return NameByte(c);
  }
  const std::uint64_t dot = c.draw.From(c.targets.dotEntries);
  // 0 is how a ".." entry names the root. The oracle resolves ".." in the path's text and passes
  // dot entries over, so its answer does not depend on the value written here.
  const std::vector<std::uint32_t> values = {0, 1, 2 + c.draw.Below(c.g().clusterCount)};
  const std::uint32_t value = c.draw.From(values) & 0xFFFFu;
  return SetBytes("dot entry @" + Hex(dot) + ": DIR_FstClusLO := " + Hex(value),
                  dot + kDirFstClusLO, LittleEndian(value, 2));
}

using Kind = Mutation (*)(const Context&);

// The fixed list of kinds, in the order mutant numbers cycle through them.
// The directory-entry kinds come twice: most files are reached through them.
const Kind kKinds[] = {
    BpbFieldSet,     BpbBitFlip,
    TypeText,        [](const Context& c) { return FatEntrySet(c, 0); },
    FatBitFlip,      [](const Context& c) { return FatEntrySet(c, 1); },
    NameFirstByte,   NameByte,
    NameCopy,        Attribute,
    FirstClusterLow, FirstClusterHigh,
    FileSize,        LongNameSlot,
    DotEntry,        [](const Context& c) { return FatEntrySet(c, 0); },
    FirstClusterLow, NameCopy,
    Attribute,       NameFirstByte,
};

}  // namespace

// Must succeed before MakeMutation is called: it supplies the geometry and the non-empty entry
// list the kinds draw from. Earlier contents of targets are dropped once the view is open, and a
// later failure leaves them partly filled.
bool FindTargets(const std::vector<std::uint8_t>& volume, MutationTargets* targets,
                 std::string* error) {
  ViewOracle view(volume);
  if (!view.opened()) {
    *error = "the FAT view cannot open the volume";
    return false;
  }
  *targets = MutationTargets{};
  const Geometry& g = view.geometry();
  // A copy, since the view and its geometry end with this function.
  targets->geometry = g;
  std::vector<Range> root;
  if (g.type == FatType::kFat32) {
    std::string why;
    // If the root's chain is not sound this adds nothing, and ScanDirectory then fails on the
    // empty list.
    for (const auto& [start, count] : view.Chain(g.rootCluster, &why)) {
      for (std::uint32_t c = start; c < start + count; ++c) {
        root.push_back({g.ClusterOffset(c), g.ClusterBytes()});
      }
    }
  } else {
    // FAT12/16 keep the root in a fixed region: 512 entries of 32 bytes make one range of 16384
    // bytes.
    root.push_back({static_cast<std::uint64_t>(g.rootDirSector) * g.bytesPerSector,
                    static_cast<std::uint64_t>(g.rootEntryCount) * kDirEntryBytes});
  }
  if (!ScanDirectory(view, volume, root, "", 0, targets, error)) {
    return false;
  }
  if (targets->entries.empty()) {
    *error = "the volume holds no entry";
    return false;
  }
  return true;
}

// The last kind is two mutations of the others at once, drawn from the
// list: a damaged BPB with a damaged entry, two FAT entries, ...
std::size_t MutationKindCount() { return std::size(kKinds) + 1; }

// The result depends on the arguments alone, so a seed and an index are enough to make a failing
// mutant again.
Mutation MakeMutation(const MutationTargets& targets, const std::vector<std::uint8_t>& volume,
                      std::uint32_t seed, std::size_t index) {
  Draw draw(seed, index);
  const Context context{targets, volume, draw};
  // The 20 listed kinds and the pair make 21: index 20 gives a pair, and index 21 is the first
  // kind again with other draws.
  const std::size_t kind = index % MutationKindCount();
  if (kind < std::size(kKinds)) {
    return kKinds[kind](context);
  }
  // Both halves are worked out from the unchanged volume, so the second knows nothing of the
  // first, and the same kind may come up twice. The patches are kept in the order drawn, which
  // decides the outcome where they overlap.
  Mutation both = kKinds[draw.Below(std::size(kKinds))](context);
  const Mutation second = kKinds[draw.Below(std::size(kKinds))](context);
  both.what += " and " + second.what;
  both.patches.insert(both.patches.end(), second.patches.begin(), second.patches.end());
  return both;
}

}  // namespace fatextents::testing

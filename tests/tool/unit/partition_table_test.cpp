// The disk room over disks crafted byte by byte: how partitions are
// numbered, every kind of damaged table (each refused with its own words,
// and never a read outside the disk), and how the volume to open is chosen,
// with the reads each choice costs. One file past the usual length: the
// three share the crafted disks and the counting byte source at the top, and
// a damaged table's case and the choice it forces read best side by side.
#include <gtest/gtest.h>

#include <functional>

#include "disk/disk_start.h"
#include "disk/mbr.h"
#include "disk/partition_listing.h"
#include "disk/volume_choice.h"
#include "support/crafted_volume.h"
#include "support/partition_craft.h"

namespace fatextents::testing {
namespace {

using tool::ChooseVolume;
using tool::DiskShape;
using tool::DiskStart;
using tool::ReadDiskStart;
using tool::TableKind;
using tool::VolumeLocation;
using tool::VolumeRequest;

// Serves the disk from memory, counting reads and noting any that reaches
// past its end (which MemoryByteSource would refuse without telling).
class CountingSource final : public fatview::ByteSource {
 public:
  explicit CountingSource(const std::vector<std::uint8_t>& bytes)
      : inner_(bytes.data(), bytes.size()), size_(bytes.size()) {}
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t length) override {
    // The count goes up before the bounds check, so a refused read costs as much as one that is
    // served.
    ++reads;
    // The offset is compared first, so that size_ - offset cannot wrap below zero. On a disk of
    // 4194304 bytes, a read of 1 byte at offset 4194304 passes the first test and fails the
    // second, as 1 > 0.
    if (offset > size_ || length > size_ - offset) {
      outside = true;
      return false;
    }
    return inner_.ReadAt(offset, buffer, length);
  }
  int reads = 0;
  // Once set it stays set, so a test can look at it after the last call and still catch a stray
  // read made early on.
  bool outside = false;

 private:
  fatview::MemoryByteSource inner_;
  std::uint64_t size_;
};

// The boot sector of a FAT16 volume (5000 clusters), or of a FAT12 one.
std::vector<std::uint8_t> FatBootSector(std::uint32_t clusters = 5000) {
  // 5000 clusters lie above the 4084 that FAT12 can have, which is what makes the default volume
  // FAT16; a caller passes a smaller count to get FAT12.
  CraftedVolume volume = CraftedVolume::Fat16({.clusters = clusters});
  // The boot sector alone is copied: a disk that gets it has no FAT or directories behind it,
  // which is enough for telling what a partition holds.
  return {volume.bytes.begin(), volume.bytes.begin() + 512};
}

// Makes a sector known by its name field alone: the fields that would describe a FAT volume stay
// zero. The name must have at least 8 characters, padded with spaces, as exactly 8 are copied and
// no terminator is looked for.
std::vector<std::uint8_t> NamedBootSector(const char* name) {
  std::vector<std::uint8_t> sector(512, 0);
  // An x86 short jump and a NOP, the form in which boot sectors commonly begin; the name follows
  // at byte 3.
  sector[0] = 0xEB;
  sector[1] = 0x76;
  sector[2] = 0x90;
  std::copy_n(name, 8, sector.begin() + 3);
  sector[510] = 0x55;
  sector[511] = 0xAA;
  return sector;
}

// An MBR disk of 8192 sectors: a primary FAT16 partition (1) at 2048, an
// extended one (2) from 4096 with logical partitions every 1024 sectors,
// each EBR linking to the next.
CraftedDisk MbrWithLogicals(int logicals) {
  // Room for four logical partitions at most: the fourth EBR would be at 7168 and its 1024 sectors
  // end at 8191, the last sector of the disk.
  CraftedDisk disk(8192);
  disk.SetMbrEntry(0, 0, 0x0E, 2048, 1024);
  disk.SetMbrEntry(0, 1, 0x0F, 4096, 4096);
  for (int i = 0; i < logicals; ++i) {
    const std::uint64_t ebr = 4096 + static_cast<std::uint64_t>(i) * 1024;
    // The start of a logical partition counts from its own EBR: 64 in the EBR at 4096 gives
    // sectors 4160 to 4671.
    disk.SetMbrEntry(ebr, 0, 0x06, 64, 512);
    if (i + 1 < logicals) {
      // A link counts from the start of the extended partition, not from the EBR that holds it:
      // the first EBR links with 1024 to 5120, the second with 2048 to 6144. The last EBR gets no
      // link, which ends the chain.
      disk.SetMbrEntry(ebr, 1, 0x05, static_cast<std::uint32_t>((i + 1) * 1024), 1024);
    }
  }
  return disk;
}

// A chain of EBRs of one sector each, too long for any disk.
CraftedDisk LongChain() {
  CraftedDisk disk(4096);
  // Sectors 1024 to 4023. The 200 records end well inside, near sector 1424, so the chain neither
  // leaves its partition nor circles, and its length is the one thing to refuse.
  disk.SetMbrEntry(0, 0, 0x05, 1024, 3000);
  for (std::uint32_t i = 0; i < 200; ++i) {
    // Records lie two sectors apart, each followed by its one-sector partition: record 0 at 1024
    // with sector 1025, record 1 at 1026 with sector 1027.
    disk.SetMbrEntry(1024 + i * 2, 0, 0x83, 1, 1);
    disk.SetMbrEntry(1024 + i * 2, 1, 0x05, (i + 1) * 2, 2);
  }
  return disk;
}

CraftedDisk Gpt(std::uint32_t sectorBytes = 512) {
  // Both sector sizes give a disk of 4 MiB: 8192 × 512 or 1024 × 4096 bytes.
  const std::uint64_t sectors = sectorBytes == 512 ? 8192 : 1024;
  CraftedDisk disk(sectors, sectorBytes);
  // With 512-byte sectors the partitions take 2048 to 4095 and 4096 to 4159; with 4096-byte ones,
  // 256 to 511 and 512 to 575. The trailing 4 is a slot counted from zero, so the second partition
  // is number 5 and slots 1 to 3 stay empty.
  disk.MakeGpt({{kBasicDataGuid, sectors / 4, sectors / 2 - 1},
                {kLinuxDataGuid, sectors / 2, sectors / 2 + 63, 4}});
  return disk;
}

// Takes the disk by value, so an edit works on this case's own copy and the changed disk is handed
// back.
CraftedDisk Edited(CraftedDisk disk, const std::function<void(CraftedDisk&)>& edit) {
  edit(disk);
  return disk;
}

struct TableCase {
  const char* name;
  // A function rather than a disk, so that the bytes are made when the test runs and not when the
  // cases are registered.
  std::function<CraftedDisk()> make;
  TableKind kind;
  std::vector<unsigned> numbers;  // when the table is sound
  const char* problem;            // "" for a sound table
};

class PartitionTableTest : public ::testing::TestWithParam<TableCase> {};

TEST_P(PartitionTableTest, ReadsTheTableOrSaysWhatIsWrong) {
  const TableCase& c = GetParam();
  const CraftedDisk disk = c.make();
  CountingSource source(disk.bytes);
  DiskStart start;
  std::string error;
  // A damaged table is no failure of the call: it returns true and the damage is listed in
  // start.table.problems. The shape says 512 for each case, the disk with 4096-byte sectors
  // included, so the reader has to find that size from the disk.
  ASSERT_TRUE(ReadDiskStart(source, DiskShape{disk.bytes.size(), 512}, &start, &error)) << error;
  EXPECT_FALSE(source.outside) << "a read past the end of the disk";
  // One read for the start of the disk and one for each EBR up to the limit. This is what stops a
  // circling or endless chain from being followed on and on.
  EXPECT_LE(source.reads, 1 + static_cast<int>(tool::kMaxLogicalPartitions));
  EXPECT_EQ(start.table.kind, c.kind);
  std::string problems;
  // The problems are joined, so a case finds its words whichever of them carries it, and a table
  // with several problems still passes.
  for (const std::string& p : start.table.problems) {
    problems += p + "\n";
  }
  if (std::string(c.problem).empty()) {
    EXPECT_EQ(problems, "");
    std::vector<unsigned> numbers;
    for (const tool::Partition& p : start.table.partitions) {
      numbers.push_back(p.number);
    }
    // Compares the order as well as the numbers: primary partitions by slot, then logical ones
    // along the chain.
    EXPECT_EQ(numbers, c.numbers);
  } else {
    EXPECT_NE(problems.find(c.problem), std::string::npos) << problems;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tables, PartitionTableTest,
    ::testing::Values(
        TableCase{"PrimaryPartitionsKeepTheNumberOfTheirSlot",
                  [] {
                    CraftedDisk d(8192);
                    d.SetMbrEntry(0, 0, 0x0E, 2048, 1024);
                    // Slot 1 is left empty on purpose: the partition in slot 2 must be number 3,
                    // not the second in a row.
                    d.SetMbrEntry(0, 2, 0x83, 4096, 1024);
                    return d;
                  },
                  TableKind::kMbr,
                  {1, 3},
                  ""},
        TableCase{"LogicalPartitionsAreNumberedFromFiveInChainOrder",
                  [] { return MbrWithLogicals(3); },
                  TableKind::kMbr,
                  {1, 2, 5, 6, 7},
                  ""},
        TableCase{
            "GptEntriesAreNumberedByTheirSlot", [] { return Gpt(); }, TableKind::kGpt, {1, 5}, ""},
        TableCase{"GptOf4096ByteSectors", [] { return Gpt(4096); }, TableKind::kGpt, {1, 5}, ""},
        TableCase{"MbrWithoutEntriesHoldsNoPartition",
                  [] {
                    CraftedDisk d(64);
                    // The signature alone makes this an MBR; its four entries are zero, which is
                    // an empty table and not a damaged one.
                    d.bytes[510] = 0x55;
                    d.bytes[511] = 0xAA;
                    return d;
                  },
                  TableKind::kMbr,
                  {},
                  ""},
        TableCase{"PrimaryPartitionsThatOverlap",
                  [] {
                    CraftedDisk d(8192);
                    d.SetMbrEntry(0, 0, 0x0E, 2048, 2048);
                    // The first partition ends at 2048 + 2048 - 1 = 4095, so the two share the 96
                    // sectors from 4000 on.
                    d.SetMbrEntry(0, 1, 0x0C, 4000, 1024);
                    return d;
                  },
                  TableKind::kMbr,
                  {},
                  "partitions 1 (sectors 2048 to 4095) and 2 (sectors 4000 to 5023) overlap"},
        TableCase{"PartitionPastTheEndOfTheDisk",
                  [] {
                    CraftedDisk d(8192);
                    d.SetMbrEntry(0, 0, 0x0E, 2048, 8192);
                    return d;
                  },
                  TableKind::kMbr,
                  {},
                  "partition 1 (sectors 2048 to 10239) runs past the end of the disk (8192"},
        TableCase{"PartitionOnTheTableItself",
                  [] {
                    CraftedDisk d(8192);
                    d.SetMbrEntry(0, 0, 0x0E, 0, 1024);
                    return d;
                  },
                  TableKind::kMbr,
                  {},
                  "starts on sector 0"},
        TableCase{"LogicalPartitionOutsideItsExtendedOne",
                  [] {
                    return Edited(MbrWithLogicals(1),
                                  [](CraftedDisk& d) { d.SetMbrEntry(4096, 0, 0x06, 64, 8000); });
                  },
                  TableKind::kMbr,
                  {},
                  "partition 5 (sectors 4160 to 12159) lies outside its extended partition 2"},
        TableCase{"LogicalPartitionsThatOverlap",
                  [] {
                    return Edited(MbrWithLogicals(2),
                                  [](CraftedDisk& d) { d.SetMbrEntry(4096, 0, 0x06, 64, 1500); });
                  },
                  TableKind::kMbr,
                  {},
                  "partitions 5 (sectors 4160 to 5659) and 6 (sectors 5184 to 5695) overlap"},
        TableCase{"ExtendedChainThatLoops",
                  [] {
                    return Edited(MbrWithLogicals(3), [](CraftedDisk& d) {
                      // The third EBR, at 6144, had no link. It now gets 1024, counted from 4096,
                      // so the chain runs 4096, 5120, 6144 and 5120 again.
                      d.SetMbrEntry(4096 + 2048, 1, 0x05, 1024,
                                    1024);  // the third back to the second
                    });
                  },
                  TableKind::kMbr,
                  {},
                  "runs in a circle back to sector 5120"},
        TableCase{"ExtendedChainThatLinksToItsOwnRecord",
                  [] {
                    return Edited(MbrWithLogicals(1),
                                  [](CraftedDisk& d) { d.SetMbrEntry(4096, 1, 0x05, 0, 1024); });
                  },
                  TableKind::kMbr,
                  {},
                  "runs in a circle back to sector 4096"},
        TableCase{"ExtendedChainTooLong",
                  [] { return LongChain(); },
                  TableKind::kMbr,
                  {},
                  "holds more than 128 logical partitions"},
        TableCase{"ExtendedChainThatLeavesItsPartition",
                  [] {
                    return Edited(MbrWithLogicals(1),
                                  [](CraftedDisk& d) { d.SetMbrEntry(4096, 1, 0x05, 5000, 16); });
                  },
                  TableKind::kMbr,
                  {},
                  "leaves the extended partition at sector 9096"},
        TableCase{"ExtendedChainThatLeavesTheDisk",
                  [] {
                    CraftedDisk d(8192);
                    // This extended partition claims the sectors up to 2^32 - 1 (4096 + 0xFFFFF000
                    // is exactly 2^32), so a link can lie inside it and still be off the disk. The
                    // sum needs more than 32 bits, where it would wrap to 0.
                    d.SetMbrEntry(0, 0, 0x05, 4096, 0xFFFFF000u);
                    // 4096 + 100000 = 104096 is within the claimed extended partition but past the
                    // 8192 sectors there are, so the disk's own end has to be checked too.
                    d.SetMbrEntry(4096, 1, 0x05, 100000, 16);
                    return d;
                  },
                  TableKind::kMbr,
                  {},
                  "leaves the disk at sector 104096"},
        TableCase{"ExtendedBootRecordWithoutSignature",
                  [] {
                    return Edited(MbrWithLogicals(2),
                                  [](CraftedDisk& d) { d.bytes[d.SectorOffset(5120) + 510] = 0; });
                  },
                  TableKind::kMbr,
                  {},
                  "the extended boot record at sector 5120 has no 0x55AA signature"},
        TableCase{"GptHeaderWithABadCrc",
                  [] { return Edited(Gpt(), [](CraftedDisk& d) { d.GptHeader()[16] ^= 1; }); },
                  TableKind::kGpt,
                  {},
                  "the GPT header's CRC32"},
        TableCase{"GptEntryArrayWithABadCrc",
                  [] { return Edited(Gpt(), [](CraftedDisk& d) { d.GptEntry(0)[32] ^= 1; }); },
                  TableKind::kGpt,
                  {},
                  "the CRC32 of the GPT's entry array"},
        TableCase{"GptHeaderNotAtLbaOne",
                  [] {
                    return Edited(Gpt(), [](CraftedDisk& d) {
                      // Bytes 24 to 31 hold the LBA the header claims for itself. SealGpt comes
                      // after the edit in this case and those below, so that the wrong field is
                      // what gets refused and not a stale checksum.
                      PutLe(d.GptHeader() + 24, 2, 8);
                      d.SealGpt();
                    });
                  },
                  TableKind::kGpt,
                  {},
                  "says it lies at LBA 2"},
        TableCase{"GptHeaderOfAnImpossibleSize",
                  [] {
                    return Edited(Gpt(), [](CraftedDisk& d) {
                      // Bytes 12 to 15 give the header's size, and 600 bytes do not fit in its
                      // sector of 512.
                      PutLe(d.GptHeader() + 12, 600, 4);
                      d.SealGpt();
                    });
                  },
                  TableKind::kGpt,
                  {},
                  "gives its size as 600 bytes"},
        TableCase{"GptEntryArrayTooLarge",
                  [] {
                    return Edited(Gpt(), [](CraftedDisk& d) {
                      // Bytes 80 to 83 count the entries. 0x10000000 entries of the usual 128
                      // bytes make 2^35 bytes, which would wrap to 0 in 32 bits and then pass for
                      // a small array.
                      PutLe(d.GptHeader() + 80, 0x10000000, 4);
                      d.SealGpt();
                    });
                  },
                  TableKind::kGpt,
                  {},
                  "more than 1048576"},
        TableCase{"GptEntryArrayPastTheDisk",
                  [] {
                    return Edited(Gpt(), [](CraftedDisk& d) {
                      // Bytes 72 to 79 say where the entry array starts. From sector 8190 two
                      // sectors are left, room for eight entries of 128 bytes.
                      PutLe(d.GptHeader() + 72, 8190, 8);
                      d.SealGpt();
                    });
                  },
                  TableKind::kGpt,
                  {},
                  "does not lie on the disk"},
        TableCase{"GptEntryOutsideTheUsableSectors",
                  [] {
                    return Edited(Gpt(), [](CraftedDisk& d) {
                      // Bytes 32 to 39 of an entry are its first sector; 10 falls before the
                      // sectors that the header gives to partitions.
                      PutLe(d.GptEntry(0) + 32, 10, 8);
                      d.SealGpt();
                    });
                  },
                  TableKind::kGpt,
                  {},
                  "partition 1 (sectors 10 to 4095) lies outside the GPT's usable sectors"},
        TableCase{"GptEntryThatEndsBeforeItStarts",
                  [] {
                    return Edited(Gpt(), [](CraftedDisk& d) {
                      // Bytes 40 to 47 are the last sector, inclusive. A length taken as last -
                      // first + 1 would wrap here, so the order has to be checked first.
                      PutLe(d.GptEntry(0) + 40, 100, 8);
                      d.SealGpt();
                    });
                  },
                  TableKind::kGpt,
                  {},
                  "partition 1 ends (sector 100) before it starts (sector 2048)"},
        TableCase{"GptEntriesThatOverlap",
                  [] {
                    return Edited(Gpt(), [](CraftedDisk& d) {
                      // Slot 4 is partition 5. Its start moves from 4096 back to 4000 and its end
                      // stays at 4159, so it shares 4000 to 4095 with partition 1.
                      PutLe(d.GptEntry(4) + 32, 4000, 8);
                      d.SealGpt();
                    });
                  },
                  TableKind::kGpt,
                  {},
                  "partitions 1 (sectors 2048 to 4095) and 5 (sectors 4000 to 4159) overlap"},
        TableCase{"ProtectiveMbrWithoutAGptHeader",
                  [] { return Edited(Gpt(), [](CraftedDisk& d) { d.GptHeader()[0] = 'X'; }); },
                  TableKind::kGpt,
                  {},
                  "no GPT header at LBA 1"}),
    [](const ::testing::TestParamInfo<TableCase>& param) { return std::string(param.param.name); });

struct ChoiceCase {
  const char* name;
  std::function<CraftedDisk()> make;
  // Left empty, it asks for the volume to be found by itself; otherwise it names a partition or a
  // byte offset.
  VolumeRequest request;
  std::optional<unsigned> partition;  // the partition opened (when errorHas is "")
  // In bytes from the start of the disk, hence the products with 512 in the cases. It is compared
  // when a volume is chosen and not otherwise.
  std::uint64_t offset;
  const char* errorHas;  // "" when a volume is chosen
  int reads;             // reads of the disk the choice made
};

// An MBR disk: a Linux partition (1, no volume) before a FAT16 one (2).
CraftedDisk LinuxThenFat() {
  CraftedDisk d(8192);
  d.SetMbrEntry(0, 0, 0x83, 2048, 1024);
  d.SetMbrEntry(0, 1, 0x0E, 4096, 4096);
  // Partition 1 keeps its zero sectors, so it is passed over for what it holds.
  d.Put(d.SectorOffset(4096), FatBootSector());
  return d;
}

CraftedDisk TwoFatGpt() {
  CraftedDisk d = Gpt();
  d.Put(d.SectorOffset(2048), FatBootSector());
  // This partition has the Linux type GUID and yet counts as FAT in the cases below: the boot
  // sector decides, not the type.
  d.Put(d.SectorOffset(4096), FatBootSector());
  return d;
}

CraftedDisk BareFat16() {
  CraftedDisk d(64);
  // A FAT boot sector ends in the same 0x55AA as an MBR, so the signature cannot tell a bare
  // volume from a partitioned disk.
  d.Put(0, FatBootSector());
  return d;
}

class VolumeChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(VolumeChoiceTest, ChoosesTheVolumeOrSaysWhyNot) {
  const ChoiceCase& c = GetParam();
  const CraftedDisk disk = c.make();
  CountingSource source(disk.bytes);
  VolumeLocation location;
  std::string error;
  const bool chosen =
      ChooseVolume(source, DiskShape{disk.bytes.size(), 512}, c.request, &location, &error);
  EXPECT_FALSE(source.outside);
  // An exact count, not a bound, and checked for refusals too: a change that adds or saves a read
  // must change the cases.
  EXPECT_EQ(source.reads, c.reads);
  if (std::string(c.errorHas).empty()) {
    ASSERT_TRUE(chosen) << error;
    EXPECT_EQ(location.partition, c.partition);
    EXPECT_EQ(location.offset, c.offset);
  } else {
    EXPECT_FALSE(chosen);
    EXPECT_NE(error.find(c.errorHas), std::string::npos) << error;
  }
}

// Reads add up from the table and the search. An MBR costs one and a GPT two, plus one for each
// EBR; a search without a number adds one for each partition. So LinuxThenFat takes 1 + 2 = 3 and
// TwoFatGpt 2 + 2 = 4. A partition given by number is not read itself: partition 6 costs 1 + 2
// EBRs = 3, and is chosen though its sectors are zero.
INSTANTIATE_TEST_SUITE_P(
    Choices, VolumeChoiceTest,
    ::testing::Values(
        ChoiceCase{"BareVolumeOpensWhole", BareFat16, {}, std::nullopt, 0, "", 1},
        ChoiceCase{"BareVolumeHasNoPartitionToChoose",
                   BareFat16,
                   {.partition = 1},
                   std::nullopt,
                   0,
                   "has no partition table to take --partition from: it is a bare FAT16 volume",
                   1},
        ChoiceCase{"TheOneFatPartitionAfterALinuxOne", LinuxThenFat, {}, 2, 4096 * 512, "", 3},
        ChoiceCase{"PrimaryPartitionByNumberCostsOneRead",
                   LinuxThenFat,
                   {.partition = 2},
                   2,
                   4096 * 512,
                   "",
                   1},
        ChoiceCase{
            "GptPartitionByNumberCostsTwoReads", TwoFatGpt, {.partition = 5}, 5, 4096 * 512, "", 2},
        ChoiceCase{"LogicalPartitionByNumber",
                   [] { return MbrWithLogicals(2); },
                   {.partition = 6},
                   6,
                   (5120 + 64) * 512,
                   "",
                   3},
        ChoiceCase{"TwoFatPartitionsAskForOne",
                   TwoFatGpt,
                   {},
                   std::nullopt,
                   0,
                   "a disk with a GPT partition table and 2 FAT partitions (1, 5); "
                   "choose one with --partition N:\nGPT, 512-byte sectors",
                   4},
        ChoiceCase{"NoFatPartitionListsThemAll",
                   [] {
                     CraftedDisk d = Gpt();
                     // An exFAT volume does not count as FAT, and partition 5 stays empty, so both
                     // are read and neither can be opened.
                     d.Put(d.SectorOffset(2048), NamedBootSector("EXFAT   "));
                     return d;
                   },
                   {},
                   std::nullopt,
                   0,
                   "and no FAT partition:\n",
                   4},
        ChoiceCase{"NoSuchPartition",
                   LinuxThenFat,
                   {.partition = 7},
                   std::nullopt,
                   0,
                   "no partition 7 in its MBR partition table (partitions 1, 2)",
                   1},
        ChoiceCase{"ExtendedPartitionHoldsNoVolume",
                   [] { return MbrWithLogicals(2); },
                   {.partition = 2},
                   std::nullopt,
                   0,
                   "partition 2 is an extended partition, which holds logical partitions (5, 6)",
                   3},
        ChoiceCase{"TableWithoutPartitions",
                   [] {
                     CraftedDisk d(64);
                     d.bytes[510] = 0x55;
                     d.bytes[511] = 0xAA;
                     return d;
                   },
                   {},
                   std::nullopt,
                   0,
                   "a disk with an MBR partition table that holds no partition",
                   1},
        ChoiceCase{"DamagedTableIsNotUsedEvenForASoundPartition",
                   [] {
                     CraftedDisk d = LinuxThenFat();
                     // Partition 3 lies within partition 2 and does not touch partition 1, the one
                     // asked for. One overlap is enough to refuse the whole table.
                     d.SetMbrEntry(0, 2, 0x83, 5000, 100);
                     return d;
                   },
                   {.partition = 1},
                   std::nullopt,
                   0,
                   "a damaged MBR partition table: partitions 2 (sectors 4096 to 8191) and 3 "
                   "(sectors 5000 to 5099) overlap (a volume in it can still be opened with "
                   "--offset BYTES)",
                   1},
        ChoiceCase{"OffsetIsTakenWithoutARead",
                   LinuxThenFat,
                   {.partition = std::nullopt, .offset = 4096 * 512},
                   std::nullopt,
                   4096 * 512,
                   "",
                   0},
        ChoiceCase{"OffsetAtTheEnd",
                   LinuxThenFat,
                   {.partition = std::nullopt, .offset = 8192 * 512},
                   std::nullopt,
                   0,
                   "offset 4194304 lies at or past its end (4194304 bytes)",
                   0}),
    [](const ::testing::TestParamInfo<ChoiceCase>& param) {
      // GoogleTest builds test names from this, so a case's name must be unique in its suite and
      // have no spaces or punctuation.
      return std::string(param.param.name);
    });

TEST(PartitionListingTest, ShowsEveryColumnOfEveryPartition) {
  CraftedDisk disk = MbrWithLogicals(1);
  disk.Put(disk.SectorOffset(2048), FatBootSector());
  // Puts an NTFS sector in the logical partition, whose type byte 0x06 stands for FAT16, so that
  // the "holds" and "type" columns disagree and cannot be mixed up unseen.
  disk.Put(disk.SectorOffset(4096 + 64), NamedBootSector("NTFS    "));
  CountingSource source(disk.bytes);
  DiskStart start;
  std::string error;
  ASSERT_TRUE(ReadDiskStart(source, DiskShape{disk.bytes.size(), 512}, &start, &error));
  // Fills in what each partition holds, so it has to come after the table is read and before the
  // listing is made.
  tool::JudgePartitions(source, &start.table);
  // The whole text is compared, column widths included. Byte figures are sectors × 512: partition
  // 5 starts at 4160 × 512 = 2129920 and is 512 × 512 = 262144 bytes long. The extended partition
  // holds no volume of its own and shows "-".
  EXPECT_EQ(tool::PartitionListingText(start.table),
            "MBR, 512-byte sectors, 8192 sectors (4194304 bytes)\n"
            "  #  first sector  sectors  byte offset  byte length  holds  type\n"
            "  1          2048     1024      1048576       524288  FAT16  0x0e FAT16 (LBA)\n"
            "  2          4096     4096      2097152      2097152  -      0x0f Extended (LBA)\n"
            "  5          4160      512      2129920       262144  NTFS   0x06 FAT16\n");
}

}  // namespace
}  // namespace fatextents::testing

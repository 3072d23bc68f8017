// GetFATVolumeFacts on real mkfs.fat/mtools images, sound and spoiled one
// way at a time, each fact held against what fsck.fat -n, minfo and mdir
// say about the same bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/image_spoils.h"
#include "support/mdir_free.h"
#include "support/posix_fixture.h"
#include "support/text_scan.h"

namespace fatextents::testing {
namespace {

// The geometry to ask of mkfs.fat. Make always passes one sector per cluster, so sectorBytes is
// the cluster size too, and sizeKiB divided by it bounds the cluster count.
struct Layout {
  int fatBits;
  int sectorBytes;
  std::uint32_t sizeKiB;
};

class VolumeFactsTest : public PosixPlatformTest {
 protected:
  // A fresh image of that layout holding two files.
  std::string Make(const Layout& layout, const std::string& name) {
    std::string path = dir.File(name);
    std::string out;
    // -C creates the image file itself, so the name must be new in the test's directory. The label
    // FACTS and the serial 5EC0A11D are fixed here because the sound-volume test compares against
    // both.
    std::string command = "mkfs.fat -C -F " + std::to_string(layout.fatBits) + " -S " +
                          std::to_string(layout.sectorBytes) + " -s 1 -n FACTS -i 5EC0A11D " +
                          Quoted(path) + " " + std::to_string(layout.sizeKiB);
    EXPECT_EQ(RunShell(command, &out), 0) << out;
    // The temporary stream closes at the end of the statement, so the bytes are on disk before
    // mcopy reads them. 70000 bytes take 137 clusters of 512 bytes or 18 of 4096.
    std::ofstream(dir.File("a.txt")) << std::string(70000, 'a');
    std::ofstream(dir.File("b.txt")) << "b";
    EXPECT_EQ(Mtools("mcopy", path,
                     Quoted(dir.File("a.txt")) + " " + Quoted(dir.File("b.txt")) + " ::/", &out),
              0)
        << out;
    return path;
  }

  // Opens the image as drive X, takes the facts and closes the volume again. Bytes must be poked
  // before this call. The checks are EXPECT, as ASSERT cannot be used in a function that returns a
  // value; after a failed call the zeroed struct goes back to the caller.
  FATEXTENTS_VOLUME_FACTS Facts(const std::string& path) {
    EXPECT_EQ(BindDriveLetter('X', path.c_str()), 1);
    EXPECT_EQ(InitializeGetFATFileExtents('X'), 1);
    FATEXTENTS_VOLUME_FACTS facts{};
    // Size tells the library how much room the caller has; a value too small is refused, as the
    // last test shows.
    facts.Size = sizeof facts;
    EXPECT_EQ(GetFATVolumeFacts(&facts), 1);
    ExitGetFATFileExtents();
    return facts;
  }
};

// Reads the number standing at {} in a tool's output. A missing pattern fails the test and yields
// 0, so the caller's comparison still runs and the whole output is printed.
std::uint32_t Number(const std::string& text, const char* pattern) {
  const auto value = FindNumber(text, pattern);
  EXPECT_TRUE(value.has_value()) << pattern << " not in\n" << text;
  return value.value_or(0);
}

class SoundVolumeFactsTest : public VolumeFactsTest,
                             public ::testing::WithParamInterface<Layout> {};

TEST_P(SoundVolumeFactsTest, EveryFactIsWhatFsckMinfoAndMdirSay) {
  const Layout layout = GetParam();
  const std::string path = Make(layout, "sound.img");
  // A cluster marked bad in both FATs: counted apart from the used ones.
  const Boot boot = ReadBoot(path);
  const std::uint32_t badCluster = 1000;
  // The bad-cluster mark in on-disk byte order: four bytes for a FAT32 entry, or 0xFFF7 stored as
  // F7 FF for FAT16.
  const std::vector<std::uint8_t> bad =
      boot.fat32 ? Le32(0x0FFFFFF7u) : std::vector<std::uint8_t>{0xF7, 0xFF};
  // Both copies get the mark, otherwise FatsEqual would be 0. Entry 1000 lies 4000 bytes into a
  // FAT32 table and 2000 bytes into a FAT16 one.
  for (int copy = 0; copy < 2; ++copy) {
    Poke(path, boot.Fat(copy) + std::uint64_t{badCluster} * boot.EntryBytes(), bad);
  }
  std::string fsck;
  // The exit status is not checked: on FAT32 the poked mark makes the free cluster summary wrong,
  // which fsck.fat reports as an error. -n keeps it from writing, so minfo, mdir and the library
  // read the same bytes.
  RunShell("fsck.fat -n -v " + Quoted(path), &fsck);
  std::string minfo;
  ASSERT_EQ(Mtools("minfo", path, "::", &minfo), 0) << minfo;
  std::string mdir;
  ASSERT_EQ(Mtools("mdir", path, "::", &mdir), 0) << mdir;

  const FATEXTENTS_VOLUME_FACTS f = Facts(path);
  EXPECT_EQ(f.Size, sizeof f);
  EXPECT_EQ(f.FatType, Number(fsck, "FATs, {} bit entries"));
  EXPECT_EQ(f.BytesPerSector, Number(fsck, "{} bytes per logical sector"));
  EXPECT_EQ(f.BytesPerSector * f.SectorsPerCluster, Number(fsck, "{} bytes per cluster"));
  EXPECT_EQ(f.ClusterCount, Number(fsck, "{} data clusters"));
  EXPECT_EQ(f.FirstClusterOffset, Number(fsck, "Data area starts at byte {}"));
  // Widened before multiplying, so the byte count is not cut to 32 bits on a large volume.
  EXPECT_EQ(f.VolumeBytes, std::uint64_t{Number(fsck, "{} sectors total")} * f.BytesPerSector);
  EXPECT_EQ(f.FatCount, Number(minfo, "fats: {}"));
  // The 16-bit sectors-per-FAT field is 0 on FAT32, which keeps its length in a separate 32-bit
  // field; minfo prints that one as Big fatlen.
  EXPECT_EQ(f.SectorsPerFat,
            Number(minfo, f.FatType == 32 ? "Big fatlen={}" : "sectors per fat: {}"));
  // The FAT16 root directory is a fixed region before the data area and has no first cluster,
  // hence 0.
  EXPECT_EQ(f.RootCluster, f.FatType == 32 ? Number(minfo, "rootCluster={}") : 0u);
  EXPECT_EQ(f.SerialNumber, 0x5EC0A11Du);
  // minfo prints the serial in hexadecimal, so it is looked for as text and not read through
  // Number.
  EXPECT_NE(minfo.find("serial number: 5EC0A11D"), std::string::npos) << minfo;
  EXPECT_STREQ(f.Label, "FACTS");
  // fsck.fat counts a bad cluster as one in use.
  EXPECT_EQ(f.UsedClusters + f.BadClusters, Number(fsck, "files, {}/"));
  // Free, used and bad clusters must not overlap and must together cover the data area.
  EXPECT_EQ(f.FreeClusters + f.UsedClusters + f.BadClusters, f.ClusterCount);
  EXPECT_EQ(f.BadClusters, 1u);
  // mdir takes a FAT32 volume's free space from FSInfo.
  EXPECT_EQ(std::uint64_t{f.FatType == 32 ? f.FsInfoFreeCount : f.FreeClusters} * f.BytesPerSector *
                f.SectorsPerCluster,
            MdirFreeBytes(mdir));
  EXPECT_EQ(f.CleanShutdown, 1u);
  EXPECT_EQ(f.NoDiskError, 1u);
  EXPECT_EQ(f.BootDirty, 0u);
  EXPECT_EQ(f.FatsEqual, 1u);
  // All ones stands for no differing entry, since 0 would be a valid entry number.
  EXPECT_EQ(f.FirstFatDifference, 0xFFFFFFFFu);
  EXPECT_EQ(f.Truncated, 0u);
  if (f.FatType == 32) {
    EXPECT_EQ(f.FsInfoValid, 1u);
    // The bad mark was poked in behind mtools' back: FSInfo still counts
    // that cluster as free, as fsck.fat says.
    EXPECT_EQ(f.FsInfoFreeCount, f.FreeClusters + 1);
    // The first number in that message is the count stored in FSInfo, the second the one fsck.fat
    // counted itself.
    EXPECT_EQ(f.FsInfoFreeCount, Number(fsck, "Free cluster summary wrong ({} vs."));
    EXPECT_NE(f.FsInfoNextFree, 0xFFFFFFFFu);
    EXPECT_EQ(f.BackupBootState, static_cast<std::uint32_t>(FATEXTENTS_BACKUP_BOOT_EQUAL));
  } else {
    EXPECT_EQ(f.FsInfoValid, 0u);
    EXPECT_EQ(f.FsInfoFreeCount, 0xFFFFFFFFu);
    EXPECT_EQ(f.BackupBootState, static_cast<std::uint32_t>(FATEXTENTS_BACKUP_BOOT_NONE));
    EXPECT_EQ(fsck.find("Free cluster summary"), std::string::npos) << fsck;
  }
  EXPECT_EQ(fsck.find("Dirty bit"), std::string::npos) << fsck;
  EXPECT_EQ(fsck.find("FATs differ"), std::string::npos) << fsck;
}

// The FAT type follows from the cluster count, and FAT32 needs at least 65525. With 4096-byte
// clusters, 300000 KiB gives 75000 sectors, enough once the FATs are taken off; 65536 KiB would
// give only 16384.
INSTANTIATE_TEST_SUITE_P(Layouts, SoundVolumeFactsTest,
                         ::testing::Values(Layout{16, 512, 16384}, Layout{16, 4096, 65536},
                                           Layout{32, 512, 65536}, Layout{32, 4096, 300000}),
                         [](const ::testing::TestParamInfo<Layout>& param) {
                           return "Fat" + std::to_string(param.param.fatBits) + "Sector" +
                                  std::to_string(param.param.sectorBytes);
                         });

// One way of spoiling a volume, the fsck.fat text that finds it, and the
// facts that must say the same.
struct Spoil {
  // Becomes the test's name, so it must be unique and hold only letters, digits and underscores.
  const char* name;
  int fatBits;
  // Changes the image in place, given the boot sector fields as they were before the change.
  std::function<void(const std::string& path, const Boot& boot)> apply;
  // Null where no fsck.fat text is required; the facts are then checked alone.
  const char* fsckSays;
  std::function<void(const FATEXTENTS_VOLUME_FACTS& f, const std::string& fsck)> check;
};

// A function-local static is built on first use, so the table is ready even when test names are
// generated from it during registration. The reference stays valid for the whole run.
const std::vector<Spoil>& Spoils() {
  static const std::vector<Spoil> spoils = {
      {"BootDirtyBitFat32", 32, [](const std::string& p, const Boot&) { Poke(p, 65, {0x01}); },
       "Dirty bit is set",
       [](const FATEXTENTS_VOLUME_FACTS& f, const std::string&) {
         EXPECT_EQ(f.BootDirty, 1u);
         // The dirty flag in the boot sector and the clean-shutdown bit in FAT entry 1 are
         // separate facts; setting one must not change the other.
         EXPECT_EQ(f.CleanShutdown, 1u);
         // Only sector 0 was changed, so its backup differs as well.
         EXPECT_EQ(f.BackupBootState, static_cast<std::uint32_t>(FATEXTENTS_BACKUP_BOOT_DIFFERS));
       }},
      {"BootDirtyBitFat16", 16, [](const std::string& p, const Boot&) { Poke(p, 37, {0x01}); },
       "Dirty bit is set",
       [](const FATEXTENTS_VOLUME_FACTS& f, const std::string&) { EXPECT_EQ(f.BootDirty, 1u); }},
      {"CleanShutdownBitClearedFat32", 32,
       [](const std::string& p, const Boot& b) {
         for (int copy = 0; copy < 2; ++copy) {
           // Entry 1 starts at byte 4. 0x07FFFFFF clears bit 27, clean shutdown, and leaves bit
           // 26, no disk error, set. Writing both copies keeps FatsEqual at 1.
           Poke(p, b.Fat(copy) + 4, Le32(0x07FFFFFFu));
         }
       },
       "Dirty bit is set",
       [](const FATEXTENTS_VOLUME_FACTS& f, const std::string&) {
         EXPECT_EQ(f.CleanShutdown, 0u);
         EXPECT_EQ(f.NoDiskError, 1u);
         EXPECT_EQ(f.BootDirty, 0u);
         EXPECT_EQ(f.FatsEqual, 1u);
       }},
      {"HardErrorBitClearedFat16", 16,
       [](const std::string& p, const Boot& b) {
         for (int copy = 0; copy < 2; ++copy) {
           // Entry 1 starts at byte 2 on FAT16. FF BF reads as 0xBFFF: bit 15, clean shutdown,
           // stays set and bit 14, no disk error, is cleared.
           Poke(p, b.Fat(copy) + 2, {0xFF, 0xBF});
         }
       },
       nullptr,
       [](const FATEXTENTS_VOLUME_FACTS& f, const std::string&) {
         EXPECT_EQ(f.CleanShutdown, 1u);
         EXPECT_EQ(f.NoDiskError, 0u);
       }},
      {"SecondFatDiffersFat32", 32,
       [](const std::string& p, const Boot& b) {
         Poke(p, b.Fat(1) + std::uint64_t{4} * 300, Le32(7));
       },
       "FATs differ",
       [](const FATEXTENTS_VOLUME_FACTS& f, const std::string&) {
         EXPECT_EQ(f.FatsEqual, 0u);
         EXPECT_EQ(f.FirstFatDifference, 300u);
       }},
      {"SecondFatDiffersFat16", 16,
       [](const std::string& p, const Boot& b) {
         // Only the high byte of entry 77 changes, at byte 155 of the table, so the byte position
         // must be halved and rounded down to give 77. The second change, at entry 900, checks
         // that the lowest differing entry is reported.
         Poke(p, b.Fat(1) + std::uint64_t{2} * 77 + 1, {0x12});
         Poke(p, b.Fat(1) + std::uint64_t{2} * 900, {0x34});
       },
       "FATs differ",
       [](const FATEXTENTS_VOLUME_FACTS& f, const std::string&) {
         EXPECT_EQ(f.FatsEqual, 0u);
         EXPECT_EQ(f.FirstFatDifference, 77u);
       }},
      {"FsInfoWithoutItsSignature", 32,
       [](const std::string& p, const Boot& b) {
         // One zeroed byte breaks the signature at the start of the sector. The counts behind it
         // are intact, yet must be reported as unknown.
         Poke(p, std::uint64_t{b.fsInfo} * b.bytesPerSector, {0});
       },
       "FSINFO sector has bad magic",
       [](const FATEXTENTS_VOLUME_FACTS& f, const std::string&) {
         EXPECT_EQ(f.FsInfoValid, 0u);
         EXPECT_EQ(f.FsInfoFreeCount, 0xFFFFFFFFu);
         EXPECT_EQ(f.FsInfoNextFree, 0xFFFFFFFFu);
       }},
      {"FsInfoFreeCountWrong", 32,
       [](const std::string& p, const Boot& b) {
         // Byte 488 holds the free count. FsInfoFreeCount must give the stored 16, while
         // FreeClusters must come from the FAT itself.
         Poke(p, std::uint64_t{b.fsInfo} * b.bytesPerSector + 488, Le32(16));
       },
       "Free cluster summary wrong",
       [](const FATEXTENTS_VOLUME_FACTS& f, const std::string& fsck) {
         EXPECT_EQ(f.FsInfoValid, 1u);
         EXPECT_EQ(f.FsInfoFreeCount, Number(fsck, "Free cluster summary wrong ({} vs."));
         EXPECT_EQ(f.FreeClusters, Number(fsck, "vs. really {})"));
       }},
      {"BackupBootSectorDiffers", 32,
       [](const std::string& p, const Boot& b) {
         // Byte 71 is the first letter of the label in the backup only, so the main boot sector
         // and its dirty flag are unchanged.
         Poke(p, std::uint64_t{b.backup} * b.bytesPerSector + 71, {'X'});
       },
       "differences between boot sector and its backup",
       [](const FATEXTENTS_VOLUME_FACTS& f, const std::string&) {
         EXPECT_EQ(f.BackupBootState, static_cast<std::uint32_t>(FATEXTENTS_BACKUP_BOOT_DIFFERS));
         EXPECT_EQ(f.BootDirty, 0u);
       }},
      {"CutShortFat32", 32,
       [](const std::string& p, const Boot&) { std::filesystem::resize_file(p, 40u << 20); },
       "Failed to read sector",
       [](const FATEXTENTS_VOLUME_FACTS& f, const std::string& fsck) {
         EXPECT_EQ(f.Truncated, 1u);
         // VolumeBytes comes from the boot sector and keeps the full size although the file is cut
         // to 40 MiB. Less one, for sectors counted from 0, it gives the last sector, the one
         // fsck.fat fails to read.
         EXPECT_EQ(f.VolumeBytes / f.BytesPerSector - 1, Number(fsck, "Failed to read sector {}"));
       }},
      {"CutShortFat16", 16,
       [](const std::string& p, const Boot&) { std::filesystem::resize_file(p, 9u << 20); },
       "Failed to read sector",
       [](const FATEXTENTS_VOLUME_FACTS& f, const std::string&) { EXPECT_EQ(f.Truncated, 1u); }},
  };
  return spoils;
}

class SpoiledVolumeFactsTest : public VolumeFactsTest,
                               public ::testing::WithParamInterface<std::size_t> {};

TEST_P(SpoiledVolumeFactsTest, FactsSayWhatFsckFinds) {
  const Spoil& spoil = Spoils()[GetParam()];
  const std::string path =
      Make(spoil.fatBits == 32 ? Layout{32, 512, 65536} : Layout{16, 512, 16384}, "spoiled.img");
  // The boot sector is read before apply runs, so the offsets come from the sound volume.
  spoil.apply(path, ReadBoot(path));
  std::string fsck;
  RunShell("fsck.fat -n " + Quoted(path), &fsck);
  if (spoil.fsckSays != nullptr) {
    EXPECT_NE(fsck.find(spoil.fsckSays), std::string::npos) << fsck;
  }
  spoil.check(Facts(path), fsck);
}

// The end of the range is exclusive and matches the 11 entries of Spoils(). A new entry is not run
// until 11 is raised, and an end past the table would index outside it.
INSTANTIATE_TEST_SUITE_P(Spoils, SpoiledVolumeFactsTest, ::testing::Range<std::size_t>(0, 11),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                           return std::string(Spoils()[param.param].name);
                         });

TEST_F(VolumeFactsTest, RefusedWithoutAVolumeOrRoom) {
  FATEXTENTS_VOLUME_FACTS facts{};
  facts.Size = sizeof facts;
  EXPECT_EQ(GetFATVolumeFacts(&facts), 0);  // nothing open
  EXPECT_EQ(GetFATVolumeFacts(nullptr), 0);
  const std::string path = Make(Layout{16, 512, 16384}, "small.img");
  ASSERT_EQ(BindDriveLetter('X', path.c_str()), 1);
  ASSERT_EQ(InitializeGetFATFileExtents('X'), 1);
  // Four bytes too few: the call must be refused and write nothing, which the FatType of 0 shows.
  facts.Size = sizeof facts - 4;
  EXPECT_EQ(GetFATVolumeFacts(&facts), 0);
  EXPECT_EQ(facts.FatType, 0u);
  // A later, larger struct: the members past this version's are left alone.
  struct Larger {
    FATEXTENTS_VOLUME_FACTS facts;
    std::uint32_t later;
  } larger{};
  larger.facts.Size = sizeof larger;
  larger.later = 0xABCD;
  EXPECT_EQ(GetFATVolumeFacts(&larger.facts), 1);
  // Size comes back as the number of bytes the library filled, so a caller built with a larger
  // struct can tell which members were set.
  EXPECT_EQ(larger.facts.Size, sizeof(FATEXTENTS_VOLUME_FACTS));
  EXPECT_EQ(larger.later, 0xABCDu);
  EXPECT_EQ(larger.facts.FatType, 16u);
}

}  // namespace
}  // namespace fatextents::testing

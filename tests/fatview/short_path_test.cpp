// The short-path service over the read-only volume view: the
// normalisation of host paths, the buffer contract and every failure code, on
// a crafted volume and on real images made by mkfs.fat and mtools.
#include "fatview/short_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "bytesource/fd_byte_source.h"
#include "fatview/byte_source.h"
#include "fatview/dir_entry.h"
#include "fatview/name_folding.h"
#include "support/crafted_volume.h"
#include "support/image_builder.h"
#include "support/mtools_image.h"

namespace fatextents::fatview {
namespace {

using testing::CraftedVolume;
using testing::kAttrArchive;
using testing::kAttrDirectory;
using testing::kAttrVolumeLabel;
using testing::kRoot;
using testing::LongNameEntries;
using testing::RawEntry;
using testing::ShortEntry;
using testing::WriteEntries;

// Asks ShortPathOnVolume for the short form of host paths and checks its three outputs: the
// returned length, the buffer and the error code. MakeTree builds a small FAT16 volume whose
// directories hold the edge cases, and Ask wraps one call and folds its outputs into an Answer.
// The first four tests run tables of paths, cut or spoiled volumes and buffer sizes against that
// tree. The last one builds FAT12, FAT16 and FAT32 images with mtools and takes the expected short
// paths from its listing, so the answers are compared with an independent reader.
std::vector<RawEntry> Named(std::u16string_view longName, const char* name11,
                            std::uint8_t attributes, std::uint32_t cluster) {
  std::vector<RawEntry> out = LongNameEntries(longName, name11);
  out.push_back(ShortEntry(name11, attributes, cluster));
  return out;
}

void Append(std::vector<RawEntry>& to, const std::vector<RawEntry>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

// A FAT16 volume (by its cluster count) holding:
//   \TESTVOL              volume label
//   \My Documents\        MYDOCU~1, clusters 10 -> 11
//       Long File Name.txt   LONGFI~1.TXT   (second cluster)
//       Long File Nam2.txt   LONGFI~2.TXT
//   \Fotos\               FOTOS (short only), cluster 20
//       Café Noël.jpg        CAFÉNO~1.JPG (É as CP850 0x90)
//       Łódź 😀.png           ODZ~1.PNG
//   \README.TXT           cluster 30
//   \EMPTY.TXT            no cluster
//   \åGAL.TXT             stored as 0x05 "GAL    TXT"
//   \NOCLUS\              a directory entry with cluster 0
//   \LOOP\                clusters 50 -> 51 -> 50
CraftedVolume MakeTree() {
  // 4100 clusters lies between 4085 and 65524, the range that makes a volume FAT16.
  CraftedVolume v = CraftedVolume::Fat16({.clusters = 4100});
  std::vector<RawEntry> root = {ShortEntry("TESTVOL    ", kAttrVolumeLabel, 0)};
  Append(root, Named(u"My Documents", "MYDOCU~1   ", kAttrDirectory, 10));
  root.push_back(ShortEntry("FOTOS      ", kAttrDirectory, 20));
  root.push_back(ShortEntry("README  TXT", kAttrArchive, 30, 100));
  root.push_back(ShortEntry("EMPTY   TXT", kAttrArchive, 0));
  root.push_back(ShortEntry("\x05GAL    TXT", kAttrArchive, 31, 1));
  root.push_back(ShortEntry("NOCLUS     ", kAttrDirectory, 0));
  root.push_back(ShortEntry("LOOP       ", kAttrDirectory, 50));
  WriteEntries(v, kRoot, 0, root);

  v.Chain({10, 11});
  // A directory's first two entries are itself and its parent; a parent that is the root is stored
  // as cluster 0.
  std::vector<RawEntry> docs = {ShortEntry(".          ", kAttrDirectory, 10),
                                ShortEntry("..         ", kAttrDirectory, 0)};
  // The two dot entries and 14 fillers take all 16 slots of a cluster, so the long names appended
  // next start in cluster 11 and are found only by following the chain. Numbering from 10 keeps
  // two digits, and so the name at exactly 11 characters.
  for (int i = 0; i < 14; ++i) {  // fill cluster 10
    const std::string name = "FILL" + std::to_string(10 + i) + "  TXT";
    docs.push_back(ShortEntry(name.c_str(), kAttrArchive, 0));
  }
  Append(docs, Named(u"Long File Name.txt", "LONGFI~1TXT", kAttrArchive, 40));
  Append(docs, Named(u"Long File Nam2.txt", "LONGFI~2TXT", kAttrArchive, 41));
  WriteEntries(v, 10, 0, docs);

  // One cluster is enough: the entries below take 14 of its 16 slots, each long name here fitting
  // in a single piece plus its short entry. More than two further slots would need a longer chain.
  v.Chain({20});
  std::vector<RawEntry> fotos = {ShortEntry(".          ", kAttrDirectory, 20),
                                 ShortEntry("..         ", kAttrDirectory, 0)};
  Append(fotos, Named(u"Café Noël.jpg", "CAF\x90NO~1JPG", kAttrArchive, 42));
  Append(fotos, Named(u"Łódź \U0001F600.png", "ODZ~1   PNG", kAttrArchive, 43));
  // Names whose first character is an edge for a look at first characters
  // alone: a surrogate pair, a surrogate without its partner, a blank base
  // name, a leading blank, a lower-case long name under an upper-case short
  // one that starts otherwise.
  Append(fotos, Named(u"\U0001F600 first.png", "FIRST~1 PNG", kAttrArchive, 44));
  // D83D is the first half of a surrogate pair, but an l follows it, so it decodes to U+FFFD and
  // can be matched by typing that character.
  Append(fotos, Named(u"\xD83Dlone.txt", "LONE~1  TXT", kAttrArchive, 45));
  fotos.push_back(ShortEntry("        EXT", kAttrArchive, 46, 1));
  fotos.push_back(ShortEntry(" LEAD   TXT", kAttrArchive, 47, 1));
  Append(fotos, Named(u"ébauche.txt", "BAUCHE~1TXT", kAttrArchive, 48));
  WriteEntries(v, 20, 0, fotos);

  // The second argument links the last cluster back to 50, closing the loop.
  v.Chain({50, 51}, 50);
  for (std::uint32_t cluster : {50u, 51u}) {
    // All 16 slots of both clusters are filled so that no end mark stops the search. With a zero
    // slot the lookup would end as plain file not found before the loop showed.
    for (std::size_t slot = 0; slot < 16; ++slot) {
      WriteEntries(v, cluster, slot, {ShortEntry("FILLER  TXT", kAttrArchive, 0)});
    }
  }
  return v;
}

// One call's outcome. The path is empty unless the answer fitted the buffer, and the error is 0
// unless the result is 0.
struct Answer {
  std::uint32_t result;
  std::string path;
  std::uint32_t error;
};

// Makes one call with a buffer said to hold size bytes. The vector has one byte more, so data() is
// a real pointer even for size 0.
Answer Ask(ByteSource& source, const char* longPath, std::uint32_t size = 261) {
  std::vector<char> buffer(size + 1, '#');
  // A value that no case expects, so a failure that leaves the error unset shows up as a mismatch.
  std::uint32_t error = 0xDEAD;
  const std::uint32_t result = ShortPathOnVolume(source, longPath, buffer.data(), size, &error);
  Answer answer{result, "", result == 0 ? error : 0};
  // A written answer returns its length without the terminator, which is below size; one that does
  // not fit returns the length with it, which is above. For 24 characters, size 25 gives 24 and
  // the path is read, while size 24 gives 25 and the buffer is left alone.
  if (result != 0 && result < size) {
    answer.path.assign(buffer.data());
  }
  return answer;
}

TEST(ShortPath, ResolvesComponentsToTheirEightDotThreeForm) {
  CraftedVolume volume = MakeTree();
  MemoryByteSource source(volume.bytes.data(), volume.bytes.size());
  struct Case {
    const char* name;
    const char* in;
    const char* out;
  };
  // The drive letter comes back as typed and plays no part in the lookup: the c and d paths are
  // answered from the same source. Dot-dot is resolved on the text before any directory is read,
  // so Nowhere\.. succeeds although Nowhere does not exist.
  const Case cases[] = {
      {"drive alone", "C:", "C:"},
      {"drive and root", "C:\\", "C:\\"},
      {"drive letter kept as given", "c:\\", "c:\\"},
      {"root reached through forward slashes", "d://", "d:\\"},
      {"long names in a directory's second cluster", "C:\\My Documents\\Long File Name.txt",
       "C:\\MYDOCU~1\\LONGFI~1.TXT"},
      {"8.3 clash ~2 told apart", "C:\\My Documents\\Long File Nam2.txt",
       "C:\\MYDOCU~1\\LONGFI~2.TXT"},
      {"long names in any case", "C:\\MY DOCUMENTS\\long file name.TXT",
       "C:\\MYDOCU~1\\LONGFI~1.TXT"},
      {"short names in lower case", "C:\\mydocu~1\\longfi~1.txt", "C:\\MYDOCU~1\\LONGFI~1.TXT"},
      {"forward slashes and runs of separators", "C:/My Documents//\\Long File Name.txt",
       "C:\\MYDOCU~1\\LONGFI~1.TXT"},
      {"trailing separator after a directory kept", "C:\\My Documents\\", "C:\\MYDOCU~1\\"},
      {"trailing dots and spaces dropped", "C:\\My Documents. \\Long File Name.txt ..",
       "C:\\MYDOCU~1\\LONGFI~1.TXT"},
      {"dot components dropped", "C:\\.\\My Documents\\.\\Long File Name.txt",
       "C:\\MYDOCU~1\\LONGFI~1.TXT"},
      {"dot-dot drops the component before it", "C:\\Fotos\\..\\My Documents\\Long File Name.txt",
       "C:\\MYDOCU~1\\LONGFI~1.TXT"},
      {"dot-dot stops at the root", "C:\\..\\..\\README.TXT", "C:\\README.TXT"},
      {"dot-dot of a missing directory never looks it up", "C:\\Nowhere\\..\\README.TXT",
       "C:\\README.TXT"},
      {"Latin-1 folded in long names", "C:\\FOTOS\\CAFÉ NOËL.JPG", "C:\\FOTOS\\CAF\x90NO~1.JPG"},
      {"Latin Extended-A folded, surrogate pair matched", "C:\\fotos\\łÓDŹ \xF0\x9F\x98\x80.PNG",
       "C:\\FOTOS\\ODZ~1.PNG"},
      {"long name starting with a surrogate pair", "C:\\fotos\\\xF0\x9F\x98\x80 FIRST.PNG",
       "C:\\FOTOS\\FIRST~1.PNG"},
      {"long name starting with a lone surrogate, typed as U+FFFD",
       "C:\\fotos\\\xEF\xBF\xBDlone.txt", "C:\\FOTOS\\LONE~1.TXT"},
      {"blank base name found by its extension", "C:\\fotos\\.ext", "C:\\FOTOS\\.EXT"},
      {"leading blank of a short name", "C:\\fotos\\ lead.txt", "C:\\FOTOS\\ LEAD.TXT"},
      {"long name folded on its first letter", "C:\\fotos\\ÉBAUCHE.TXT", "C:\\FOTOS\\BAUCHE~1.TXT"},
      {"short name of a long-named entry", "C:\\fotos\\bauche~1.txt", "C:\\FOTOS\\BAUCHE~1.TXT"},
      {"short name 0x05 answered as 0xE5", "C:\\\xE5gal.txt", "C:\\\xE5GAL.TXT"},
      {"empty file resolves", "C:\\empty.txt", "C:\\EMPTY.TXT"},
      {"directory with cluster 0 as the last component resolves", "C:\\noclus", "C:\\NOCLUS"},
  };
  for (const Case& c : cases) {
    const Answer answer = Ask(source, c.in);
    EXPECT_EQ(answer.path, c.out) << c.name;
    // The length is counted in bytes, and a short name holds one byte per character: 0x90 counts
    // once where a UTF-8 É would count twice.
    EXPECT_EQ(answer.result, std::strlen(c.out)) << c.name;
  }
}

TEST(ShortPath, FailuresCarryTheSystemErrorCode) {
  CraftedVolume volume = MakeTree();
  MemoryByteSource source(volume.bytes.data(), volume.bytes.size());
  struct Case {
    const char* name;
    const char* in;
    std::uint32_t error;
  };
  // The numbers are Windows error codes: 2 for a missing last component, 3 for a missing or
  // non-directory one before it, 123 for a malformed path, 1392 for a damaged directory. The "..."
  // row gives 2 and not 3 because trailing dots are stripped, nothing is left of that component,
  // and x is then looked up in My Documents. In the overlong row C1 94 would decode to 0x54, the
  // letter T, if the decoder accepted it.
  const Case cases[] = {
      {"missing last component is file not found", "C:\\My Documents\\nothing.txt", 2},
      {"missing file in the root", "C:\\nothing", 2},
      {"missing intermediate component is path not found", "C:\\Nowhere\\README.TXT", 3},
      {"file as an intermediate component", "C:\\README.TXT\\x", 3},
      {"separator after a file", "C:\\README.TXT\\", 3},
      {"volume label is no file", "C:\\TESTVOL", 2},
      {"dot entry name never matches a component", "C:\\My Documents\\...\\x", 2},
      {"no drive", "\\My Documents", 123},
      {"relative path", "My Documents", 123},
      {"digit as drive", "1:\\", 123},
      {"drive-relative path", "C:README.TXT", 123},
      {"empty path", "", 123},
      {"wildcard", "C:\\*.TXT", 123},
      {"question mark", "C:\\README.TX?", 123},
      {"control character", "C:\\READ\x01ME.TXT", 123},
      {"colon inside a component", "C:\\a:b", 123},
      {"invalid UTF-8 matches nothing", "C:\\CAF\xC3.JPG", 2},
      {"overlong UTF-8 does not fold onto ASCII", "C:\\README.TX\xC1\x94", 2},
      {"UTF-8 of the OEM byte does not match a short name", "C:\\FOTOS\\CAFÉNO~1.JPG", 2},
      {"directory entry with cluster 0 cannot be entered", "C:\\NOCLUS\\x", 1392},
      {"looping directory chain", "C:\\LOOP\\nothing", 1392},
  };
  for (const Case& c : cases) {
    const Answer answer = Ask(source, c.in);
    EXPECT_EQ(answer.result, 0u) << c.name << ": " << answer.path;
    EXPECT_EQ(answer.error, c.error) << c.name;
  }
  std::uint32_t error = 0;
  char buffer[16];
  // A null path is a bad parameter, 87, unlike the empty path above, which is a malformed name,
  // 123.
  EXPECT_EQ(ShortPathOnVolume(source, nullptr, buffer, sizeof buffer, &error), 0u);
  EXPECT_EQ(error, 87u);
}

TEST(ShortPath, UnreadableVolumesAreNotReadyOrReadFaults) {
  CraftedVolume volume = MakeTree();
  struct Case {
    const char* name;
    std::size_t keepBytes;  // the source ends here
    bool spoilBpb;
    std::uint32_t error;
  };
  // Cutting here keeps the boot sector, the FAT and the root. The volume opens and My Documents is
  // found, and only reading its cluster 10 fails, which gives a read fault, 30, instead of not
  // ready, 21.
  const std::size_t beforeCluster10 = volume.ClusterOffset(10);
  const Case cases[] = {
      {"empty source", 0, false, 21},
      {"boot sector cut short", 100, false, 21},
      {"no FAT BPB", volume.bytes.size(), true, 21},
      {"directory cluster beyond the end", beforeCluster10, false, 30},
  };
  for (const Case& c : cases) {
    // Each row works on its own copy, so spoiling or shortening it leaves the crafted volume whole
    // for the next row.
    std::vector<std::uint8_t> bytes(volume.bytes.data(), volume.bytes.data() + c.keepBytes);
    if (c.spoilBpb) {
      // Byte 13 of the boot sector is the number of sectors per cluster; zero is not a valid
      // count, so the sector is no longer taken for a FAT one.
      bytes[13] = 0;
    }
    MemoryByteSource source(bytes.data(), bytes.size());
    const Answer answer = Ask(source, "C:\\My Documents\\Long File Name.txt");
    EXPECT_EQ(answer.result, 0u) << c.name;
    EXPECT_EQ(answer.error, c.error) << c.name;
  }
}

TEST(ShortPath, ResultLargerThanTheBufferWritesNothing) {
  CraftedVolume volume = MakeTree();
  MemoryByteSource source(volume.bytes.data(), volume.bytes.size());
  const char* in = "C:\\My Documents\\Long File Name.txt";
  const std::string out = "C:\\MYDOCU~1\\LONGFI~1.TXT";
  const auto length = static_cast<std::uint32_t>(out.size());
  struct Case {
    const char* name;
    std::uint32_t size;
    std::uint32_t result;
    bool written;
  };
  // The answer has 24 characters. Size 25 returns 24, while 24, 1 and 0 all return 25, the size
  // that a second call would need.
  const Case cases[] = {
      {"exact fit with the terminator", length + 1, length, true},
      {"one short: the terminator does not fit", length, length + 1, false},
      {"size 1", 1, length + 1, false},
      {"size 0", 0, length + 1, false},
  };
  for (const Case& c : cases) {
    // Eight bytes more than the answer's length, all marked with #, so writes past the stated size
    // become visible.
    std::vector<char> buffer(length + 8, '#');
    std::uint32_t error = 0;
    EXPECT_EQ(ShortPathOnVolume(source, in, buffer.data(), c.size, &error), c.result) << c.name;
    if (c.written) {
      EXPECT_EQ(std::string(buffer.data()), out) << c.name;
      // The terminator sits at index 24, so index 25 is the first byte the call had no right to
      // touch.
      EXPECT_EQ(buffer[length + 1], '#') << c.name;
    } else {
      // The whole buffer is compared: an answer that does not fit must leave no truncated path and
      // no terminator behind.
      EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(length + 8, '#')) << c.name;
    }
  }
  std::uint32_t error = 0;
  // With size 0 the buffer may be null, so a caller can ask for the length first and allocate
  // afterwards.
  EXPECT_EQ(ShortPathOnVolume(source, in, nullptr, 0, &error), length + 1) << "size query";
}

// Every file and directory of real images, asked for by its long path (and
// by its short path), comes back as the short path that mdir lists.
TEST(ShortPath, RealImagesAnswerWhatMdirLists) {
  const testing::MtoolsOptions images[] = {
      {.fatBits = 12, .sizeKiB = 1440},
      {.fatBits = 16, .sizeKiB = 8192},
      {.fatBits = 32, .sizeKiB = 40000},
  };
  for (const testing::MtoolsOptions& options : images) {
    SCOPED_TRACE("FAT" + std::to_string(options.fatBits));
    testing::MtoolsImage image(options);
    ASSERT_TRUE(image.ok()) << image.error();
    ASSERT_TRUE(image.Mkdir("/My Documents"));
    ASSERT_TRUE(image.Mkdir("/Fotos"));
    ASSERT_TRUE(image.Mkdir("/My Documents/Sub Dir"));
    ASSERT_TRUE(image.Write("/My Documents/Long File Name.txt", "one"));
    ASSERT_TRUE(image.Write("/My Documents/Long File Nam2.txt", "two"));
    ASSERT_TRUE(image.Write("/My Documents/Sub Dir/deep file.dat", std::string(3000, 'd')));
    ASSERT_TRUE(image.Write("/Fotos/Café Noël.jpg", std::string(5000, 'c')));
    ASSERT_TRUE(image.Write("/Fotos/Ærø Straße.png", "x"));
    ASSERT_TRUE(image.Write("/ReadMe.Txt", "mixed case"));
    ASSERT_TRUE(image.Write("/readme2.txt", "lower case, no long name"));
    ASSERT_TRUE(image.Write("/empty file", ""));
    // A directory of several clusters (512-byte clusters hold 16 entries).
    for (int i = 0; i < 30; ++i) {
      // These names have 22 or 23 units, so each takes two pieces and a short entry: 90 slots in
      // all, or at least six clusters of 16.
      ASSERT_TRUE(image.Write("/Fotos/Holiday picture " + std::to_string(i) + ".jpeg", "p"));
    }
    const std::vector<std::uint8_t> before = image.Bytes();
    std::vector<testing::MtoolsEntry> tree;
    ASSERT_TRUE(image.ListTree(&tree)) << image.error();
    // Three directories, eight single files and the 30 pictures. A listing that missed some would
    // otherwise let the loop below pass with fewer checks.
    ASSERT_EQ(tree.size(), 41u);
    std::vector<testing::MtoolsRun> fotosRuns;
    ASSERT_TRUE(image.ShowFat("/Fotos", &fotosRuns));
    // A run is a stretch of consecutive clusters, so the directory's size is the sum of the run
    // lengths, not the number of runs.
    const std::uint32_t fotosClusters = std::accumulate(
        fotosRuns.begin(), fotosRuns.end(), 0u,
        [](std::uint32_t sum, const testing::MtoolsRun& run) { return sum + run.count; });
    EXPECT_GE(fotosClusters, 3u) << "the directory spans several clusters";

    const int fd = image.OpenReadOnly();
    ASSERT_GE(fd, 0);
    bytesource::FdByteSource source(fd);
    int clashes = 0;
    for (const testing::MtoolsEntry& entry : tree) {
      // mtools lists long paths from the root with forward slashes: /Fotos/x becomes C:\Fotos\x.
      // The short path needs only the drive in front of it.
      std::string longPath = "C:" + entry.longPath;
      std::replace(longPath.begin(), longPath.end(), '/', '\\');
      const Answer byLong = Ask(source, longPath.c_str());
      EXPECT_EQ(byLong.path, "C:" + entry.shortPath) << longPath << " error " << byLong.error;
      const std::string shortPath = "C:" + entry.shortPath;
      // A short path given as input must come back unchanged.
      EXPECT_EQ(Ask(source, shortPath.c_str()).path, shortPath);
      // The search also hits longer tails such as ~20, so the count is only good for the lower
      // bound checked after the loop.
      if (entry.shortName.find("~2") != std::string::npos) {
        ++clashes;
      }
    }
    EXPECT_GE(clashes, 1) << "names that clash in 8.3 got ~1 and ~2";
    // Pictures 0 to 29 exist, so 99 is reported missing only after the whole directory, across all
    // its clusters, has been searched.
    EXPECT_EQ(Ask(source, "C:\\Fotos\\Holiday picture 99.jpeg").error, 2u);
    EXPECT_EQ(Ask(source, "C:\\Fotos\\Nothing\\x").error, 3u);
    ::close(fd);
    EXPECT_EQ(image.Bytes(), before) << "the image was only read";
  }
}

}  // namespace
}  // namespace fatextents::fatview

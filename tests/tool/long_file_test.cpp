// A file of millions of runs costs what a file of a thousand does: every
// output that lists runs (`runs` as text and JSON, `files` as text, JSON and
// CSV) writes them as the chain is walked. A crafted FAT32 volume holds one
// file on every second cluster; each command runs in a child under a limit of
// its address space, its output counted as it comes through a pipe, and its
// peak resident memory is set against the same command on a file of a
// thousand runs on a volume of the same size.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/crafted_volume.h"
#include "support/sanitizers.h"
#include "tool/tool_test_support.h"

namespace fatextents::testing {
namespace {

// Data clusters of the volume: 2^22 (2,097,152 runs of the long file), 2^20
// under a sanitizer, which runs the command some ten times slower.
constexpr std::uint32_t kClusters = kSanitized ? 1u << 20 : 1u << 22;
constexpr std::uint32_t kLongRuns = kClusters / 2;
constexpr std::uint32_t kShortRuns = 1000;
// More runs than `files` holds of one file (it writes them from the chain),
// fewer than `runs` asks the library for.
constexpr std::uint32_t kMiddleRuns = 20000;

// A FAT32 volume of kClusters clusters of 512 bytes, the root in cluster 2
// and one file, FILE.BIN, on every second cluster from 3: runs runs of one
// cluster each. The image ends after the root: the file's data is never
// read.
std::string MakeVolume(std::uint32_t runs, const std::string& name) {
  CraftedGeometry geometry;
  geometry.clusters = kClusters;
  geometry.numFats = 1;
  geometry.clustersHeld = 1;
  CraftedVolume volume = CraftedVolume::Fat32(geometry);
  std::vector<std::uint32_t> chain;
  for (std::uint32_t k = 0; k < runs; ++k) {
    chain.push_back(3 + 2 * k);
  }
  volume.Chain(chain);
  volume.AddEntry(kRoot, "FILE    BIN", kAttrArchive, 3, runs * volume.ClusterBytes());
  std::string path = ScratchPath(name);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(volume.bytes.data()),
             static_cast<std::streamsize>(volume.bytes.size()));
  return path;
}

struct CountedRun {
  int status = -1;
  long maxRssKiB = 0;
  std::uint64_t lines = 0;    // lines of the output that start with the prefix asked for
  std::uint64_t matches = 0;  // times the text asked for occurs in the output
  std::uint64_t hash = 0;     // of those lines, FNV-1a
};

// Runs the command in a child limited to limitBytes of address space (none
// under a sanitizer, whose shadow memory is reserved up front), its output
// read through a pipe a byte at a time. On one thread: with more, `files`
// touches the room of its text on a thread of its own for as long as the
// FAT takes to read, up to 8 MiB that would blur the comparison.
CountedRun RunCounted(const std::vector<std::string>& args, std::string_view prefix,
                      std::string_view text, rlim_t limitBytes) {
  std::vector<std::string> argv = {FATEXTENTS_TOOL};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  raw.reserve(argv.size() + 1);
  for (std::string& a : argv) {
    raw.push_back(a.data());
  }
  raw.push_back(nullptr);
  int pipeFds[2];
  if (pipe(pipeFds) != 0) {
    return {};
  }
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("FATEXTENTS_THREADS", "1", 1);
    // AddressSanitizer keeps freed blocks (up to 256 MiB) before it reuses
    // them, which would count as the output's memory: none are kept here.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options = std::string(asan != nullptr ? asan : "") + ":quarantine_size_mb=0";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
    if (!kSanitized) {
      const rlimit as = {limitBytes, limitBytes};
      setrlimit(RLIMIT_AS, &as);
    }
    const int in = open("/dev/null", O_RDONLY);
    const int err = open("/dev/null", O_WRONLY);
    if (in < 0 || err < 0 || dup2(in, 0) < 0 || dup2(pipeFds[1], 1) < 0 || dup2(err, 2) < 0) {
      _exit(127);
    }
    close(pipeFds[0]);
    close(pipeFds[1]);
    execv(raw[0], raw.data());
    _exit(127);
  }
  close(pipeFds[1]);
  CountedRun run;
  run.hash = 14695981039346656037u;
  const auto hash = [&run](char c) {
    run.hash = (run.hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
  };
  std::string line;
  std::vector<char> buffer(1 << 16);
  bool lineStart = true;
  bool hashing = false;     // in a line that starts with prefix
  std::size_t matched = 0;  // bytes of text matched so far
  for (;;) {
    const ssize_t got = read(pipeFds[0], buffer.data(), buffer.size());
    if (got <= 0) {
      break;
    }
    for (ssize_t i = 0; i < got; ++i) {
      const char c = buffer[static_cast<std::size_t>(i)];
      // The text searched for repeats none of its own start, so a mismatch
      // starts the match again at this byte.
      matched = c == text[matched] ? matched + 1 : (c == text[0] ? 1 : 0);
      if (matched == text.size()) {
        ++run.matches;
        matched = 0;
      }
      if (lineStart) {
        line.clear();
        hashing = false;
      }
      if (hashing) {
        hash(c);
      } else if (line.size() < prefix.size()) {
        line += c;
        if (line == prefix) {
          ++run.lines;
          hashing = true;
          for (const char p : line) {
            hash(p);
          }
        }
      }
      lineStart = c == '\n';
    }
  }
  close(pipeFds[0]);
  int status = 0;
  rusage usage{};
  if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.maxRssKiB = usage.ru_maxrss;
  }
  return run;
}

struct OutputCase {
  const char* name;
  std::vector<std::string> args;  // "@IMG" for the image
  std::string_view prefix;        // a line per run starts with it
  std::string_view text;          // occurs between two runs
  // The file's runs give `lines` and `matches` these many times over, and
  // the rest of the output this many besides.
  std::uint64_t linesPerRun, linesBesides, matchesPerRun, matchesBesides;
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class LongFileImages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    longImage_ = new std::string(MakeVolume(kLongRuns, "long-file.img"));
    shortImage_ = new std::string(MakeVolume(kShortRuns, "short-file.img"));
    middleImage_ = new std::string(MakeVolume(kMiddleRuns, "middle-file.img"));
  }
  static void TearDownTestSuite() {
    for (std::string* image : {longImage_, shortImage_, middleImage_}) {
      unlink(image->c_str());
      delete image;
    }
  }
  static std::string* longImage_;
  static std::string* shortImage_;
  static std::string* middleImage_;
};

std::string* LongFileImages::longImage_ = nullptr;
std::string* LongFileImages::shortImage_ = nullptr;
std::string* LongFileImages::middleImage_ = nullptr;

class LongFileTest : public LongFileImages, public ::testing::WithParamInterface<OutputCase> {};

// The address space the command may take: the FAT (16 MiB, and the
// library's copy of it for `runs`), thread stacks and code; the runs of the
// long file held as a list or as text would pass it many times over.
constexpr rlim_t kAddressSpace = rlim_t{1} << 30;
// What the long file may cost beyond the short one (a bit a cluster for the
// chain walk's claims, FAT blocks kept by the view, blocks of runs and
// text): a quarter of what its runs take as a list of 8 bytes each (16 MiB),
// half of it under a sanitizer (4 MiB), whose allocator keeps more.
constexpr long kMoreKiB = kSanitized ? 2 << 10 : 4 << 10;

TEST_P(LongFileTest, RunsAreWrittenAsTheChainIsWalked) {
  const OutputCase& c = GetParam();
  const auto with = [&c](const std::string& image) {
    std::vector<std::string> args = c.args;
    for (std::string& a : args) {
      if (a == "@IMG") {
        a = image;
      }
    }
    return args;
  };
  const CountedRun small = RunCounted(with(*shortImage_), c.prefix, c.text, kAddressSpace);
  ASSERT_EQ(small.status, 0) << c.name;
  EXPECT_EQ(small.lines, c.linesPerRun * kShortRuns + c.linesBesides);
  EXPECT_EQ(small.matches, c.matchesPerRun * (kShortRuns - 1) + c.matchesBesides);
  const CountedRun large = RunCounted(with(*longImage_), c.prefix, c.text, kAddressSpace);
  ASSERT_EQ(large.status, 0) << c.name;
  EXPECT_EQ(large.lines, c.linesPerRun * kLongRuns + c.linesBesides);
  EXPECT_EQ(large.matches, c.matchesPerRun * (kLongRuns - 1) + c.matchesBesides);
  if (kThreadSanitizer) {
    // Its shadow of every byte a thread reads or writes counts as resident:
    // a walk along the whole FAT costs its shadow, whatever it holds.
    return;
  }
  EXPECT_LE(large.maxRssKiB, small.maxRssKiB + kMoreKiB)
      << c.name << ": " << large.maxRssKiB << " KiB for " << kLongRuns << " runs, "
      << small.maxRssKiB << " KiB for " << kShortRuns;
}

// The runs `files` writes are the library's, whichever way each command
// comes to them: both held (a thousand runs), `files` from the chain and
// `runs` from the library (twenty thousand), both walked again a block at a
// time (millions).
TEST_F(LongFileImages, FilesWritesTheRunsThatRunsGives) {
  const struct {
    const std::string* image;
    std::uint32_t runs;
  } cases[] = {{shortImage_, kShortRuns}, {middleImage_, kMiddleRuns}, {longImage_, kLongRuns}};
  for (const auto& c : cases) {
    const CountedRun runs =
        RunCounted({"runs", *c.image, "/FILE.BIN"}, "  run ", "\n", kAddressSpace);
    const CountedRun files =
        RunCounted({"files", *c.image, "/FILE.BIN"}, "  run ", "\n", kAddressSpace);
    ASSERT_EQ(runs.status, 0) << c.runs;
    ASSERT_EQ(files.status, 0) << c.runs;
    EXPECT_EQ(runs.lines, c.runs);
    EXPECT_EQ(files.lines, c.runs);
    EXPECT_EQ(files.hash, runs.hash) << c.runs << " runs";
  }
}

// The chain checks of `files` keep no runs of a long file, and find what
// they find on a short one: a chain that comes back on itself, and one that
// runs into another file's clusters, each of more runs than an entry holds
// and of a few.
TEST(LongFileDamage, CirclesAndJoinsOfLongChainsAreFound) {
  for (const std::uint32_t runs : {100u, 20000u}) {
    CraftedGeometry geometry;
    geometry.clusters = 1u << 17;
    geometry.numFats = 1;
    geometry.clustersHeld = 1;
    CraftedVolume volume = CraftedVolume::Fat32(geometry);
    // LOOP.BIN on the odd clusters from 3, its last entry back to its
    // middle run; A.BIN on the even ones from 4; B.BIN on the even ones
    // after A's, its last entry into A's middle.
    std::vector<std::uint32_t> loop;
    std::vector<std::uint32_t> a;
    std::vector<std::uint32_t> b;
    for (std::uint32_t k = 0; k < runs; ++k) {
      loop.push_back(3 + 2 * k);
      a.push_back(4 + 2 * k);
      b.push_back(4 + 2 * (runs + k));
    }
    volume.Chain(loop, loop[runs / 2]);
    volume.Chain(a);
    volume.Chain(b, a[runs / 4]);
    const std::uint32_t size = runs * volume.ClusterBytes();
    volume.AddEntry(kRoot, "LOOP    BIN", kAttrArchive, loop[0], size);
    volume.AddEntry(kRoot, "A       BIN", kAttrArchive, a[0], size);
    volume.AddEntry(kRoot, "B       BIN", kAttrArchive, b[0], size);
    const std::string path = ScratchPath("long-damage.img");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(volume.bytes.data()),
               static_cast<std::streamsize>(volume.bytes.size()));
    const ToolResult result = RunTool({"files", path});
    unlink(path.c_str());
    EXPECT_EQ(result.status, 1) << runs;
    const std::string circle = "/LOOP.BIN: the chain runs in a circle back to cluster " +
                               std::to_string(loop[runs / 2]) + ": runs listed up to there";
    const std::string join = "/B.BIN: the chain runs into the clusters of /A.BIN at cluster " +
                             std::to_string(a[runs / 4]) + ": runs listed up to there";
    EXPECT_NE(result.err.find(circle), std::string::npos) << runs << "\n" << result.err;
    EXPECT_NE(result.err.find(join), std::string::npos) << runs << "\n" << result.err;
    // Every run of each chain up to where it stopped, the root's one besides.
    std::size_t lines = 0;
    for (std::size_t at = result.out.find("\n  run "); at != std::string::npos;
         at = result.out.find("\n  run ", at + 1)) {
      ++lines;
    }
    EXPECT_EQ(lines, 3 * std::size_t{runs} + 1) << runs;
  }
}

// Each run's line, pair or row, and what separates two runs: in JSON the
// pairs of extents and of byte_ranges, and in `files` the root's one run
// besides the file's.
INSTANTIATE_TEST_SUITE_P(
    EveryOutput, LongFileTest,
    ::testing::Values(
        OutputCase{"runs", {"runs", "@IMG", "/FILE.BIN"}, "  run ", "\n  run ", 1, 0, 1, 1},
        // A pair's opening bracket on a line of its own, in both lists.
        OutputCase{"runs_json",
                   {"runs", "--json", "@IMG", "/FILE.BIN"},
                   "        [\n",
                   "],\n        [",
                   2,
                   0,
                   2,
                   0},
        OutputCase{"files", {"files", "@IMG"}, "  run ", "\n  run ", 1, 1, 1, 2},
        OutputCase{"files_json", {"files", "--json", "@IMG"}, "    {", "], [", 0, 2, 2, 0},
        OutputCase{
            "files_csv", {"files", "--csv", "@IMG"}, "/FILE.BIN,", "\r\n/FILE.BIN,", 1, 0, 1, 1}),
    [](const ::testing::TestParamInfo<OutputCase>& param) { return param.param.name; });

}  // namespace
}  // namespace fatextents::testing

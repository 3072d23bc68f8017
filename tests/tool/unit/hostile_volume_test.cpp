// `report` and `map` on volumes crafted to make a naive whole-volume walk
// cost files × chain length, the chain length cubed, depth squared, or the
// system area's claimed size: each run is bounded in the work it does (the
// bytes and the read calls it makes, counted by the kernel), in memory and in
// output, never in time, which a busy machine stretches. The bounds are about
// ten times what a run takes, so that they catch a return of the blow-up
// (gigabytes read or held), not a change of a few reads. A walk that loops in
// memory without reading is stopped by its CPU limit and fails its status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/hostile_volumes.h"
#include "support/sanitizers.h"
#include "tool/json_schema_check.h"
#include "tool/tool_test_support.h"
#include "walk/listings_ahead.h"

namespace fatextents::testing {
namespace {

// A sanitized Debug build takes shadow memory of its own: there the memory
// bound is not checked. The work and output bounds hold in every build.

struct Measured {
  int status = -1;           // the exit status; -1 when the command did not exit normally
  long long readBytes = -1;  // read by its read calls, as /proc/PID/io counts them
  long long readCalls = -1;
  long maxRssKiB = 0;
  long long outBytes = 0;
  long long errBytes = 0;
  std::string out;  // stdout, when it is small
};

// The read accounting of a child that has exited and is not yet reaped.
void ReadIoCounts(pid_t pid, Measured* m) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") {
      m->readBytes = value;
    } else if (key == "syscr:") {
      m->readCalls = value;
    }
  }
}

// Runs the command with stdout and stderr in files, and limits of its own
// so that a blow-up ends the run instead of the machine: 120 s of CPU (a run
// stopped by it has no exit status), and files of at most 256 MiB.
Measured RunMeasured(const std::vector<std::string>& args) {
  // ctest runs the tests of this file at the same time, each a process.
  const std::string base = ScratchPath("hostile-run-") + std::to_string(getpid());
  const std::string outPath = base + ".out";
  const std::string errPath = base + ".err";
  std::vector<std::string> argv = {FATEXTENTS_TOOL};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (std::string& a : argv) {
    raw.push_back(a.data());
  }
  raw.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit cpu = {120, 120};
    const rlimit file = {256u << 20, 256u << 20};
    setrlimit(RLIMIT_CPU, &cpu);
    setrlimit(RLIMIT_FSIZE, &file);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
      _exit(127);
    }
    execv(raw[0], raw.data());
    _exit(127);
  }
  Measured m;
  int status = 0;
  rusage usage{};
  siginfo_t exited{};
  if (pid > 0 && waitid(P_PID, static_cast<id_t>(pid), &exited, WEXITED | WNOWAIT) == 0) {
    ReadIoCounts(pid, &m);
  }
  if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    m.maxRssKiB = usage.ru_maxrss;
  }
  struct stat st {};
  m.outBytes = stat(outPath.c_str(), &st) == 0 ? st.st_size : -1;
  m.errBytes = stat(errPath.c_str(), &st) == 0 ? st.st_size : -1;
  if (m.outBytes >= 0 && m.outBytes < (64 << 20)) {
    m.out = ReadFile(outPath);
  }
  unlink(outPath.c_str());
  unlink(errPath.c_str());
  return m;
}

std::string WriteImage(const std::vector<std::uint8_t>& bytes, const std::string& name) {
  const std::string path = ScratchPath(name);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

struct Bounds {
  long readMiB;  // bytes read, the image's included
  long maxRssMiB;
  long long outputBytes;  // stdout and stderr together
  long long readCalls = 2000;
};

void ExpectWithin(const Measured& m, const Bounds& b, const std::string& what) {
  EXPECT_GE(m.readBytes, 0) << what << ": no read accounting";
  EXPECT_LE(m.readBytes, static_cast<long long>(b.readMiB) << 20) << what;
  EXPECT_LE(m.readCalls, b.readCalls) << what;
  if (!kSanitized) {
    EXPECT_LE(m.maxRssKiB, b.maxRssMiB * 1024) << what;
  }
  EXPECT_GE(m.outBytes, 0) << what;
  EXPECT_LE(m.outBytes + m.errBytes, b.outputBytes) << what;
}

using nlohmann::json;

// 65,535 root files that all start inside one chain of 65,524 clusters
// (2.3 MiB): before the shared tail was walked once, 205 s and 8.4 GB.
// Here 0.03 s and 17 MB.
TEST(HostileVolumeTest, FilesThatAllStartInsideOneChain) {
  const std::string image = WriteImage(FilesIntoOneChain(65535), "hostile-files.img");
  const Measured text = RunMeasured({"report", image});
  EXPECT_EQ(text.status, 1);  // cross-links are damage
  ExpectWithin(text, {24, 200, 1 << 20}, "report");
  const Measured doc = RunMeasured({"report", "--json", image});
  ExpectWithin(doc, {24, 200, 32 << 20}, "report --json");
  const json report = json::parse(doc.out);
  EXPECT_EQ(report["cross_links"].size(), 65534u);
  EXPECT_EQ(report["cross_links"][0]["files"][1]["path"], "/F0000001.BIN");
  EXPECT_EQ(report["cross_links"][0]["shared_cluster_count"], 65523u);
  EXPECT_EQ(report["size_mismatches"].size(), 0u);
  const Measured map = RunMeasured({"map", image, ScratchPath("hostile-files.svg")});
  EXPECT_EQ(map.status, 1);
  ExpectWithin(map, {24, 200, 1 << 20}, "map");
}

// 20 files that share one chain of 15.7 million clusters (a 60 MiB FAT32
// image): before, 12.8 s and 1.5 GB; here 0.5 s and 134 MB, most of it the
// FAT and the owner of every cluster.
TEST(HostileVolumeTest, FilesThatShareOneLongChain) {
  const std::string image =
      WriteImage(FilesSharingOneLongChain(20, 15700000), "hostile-shared.img");
  const Measured doc = RunMeasured({"report", "--json", image});
  EXPECT_EQ(doc.status, 1);
  ExpectWithin(doc, {256, 200, 1 << 20, 2500}, "report --json");
  EXPECT_EQ(SchemaFaults(doc.out, "report_document"), "");
  const json report = json::parse(doc.out);
  ASSERT_EQ(report["cross_links"].size(), 19u);
  EXPECT_EQ(report["broken_chains"].size(), 0u);
  unlink(image.c_str());
}

// files holds the FAT, the directories on the way down and the entries on
// their way out, not the volume's entries: four times the entries (200,000
// against 50,000) cost it no more than a few MiB more, where a model of
// them all took some 150 bytes an entry, 22 MiB more here. The thread
// count is named, as the load on the machine would change it. On one
// thread nothing grows with the entries. Threads add what does not either,
// but how much of it is touched depends on how they are scheduled: the
// listings ahead (kListingWindowBytes not taken, and as much again given
// back to a helper while it slept), and the block of both rounds' text
// (2 x 16 batches of 256 KiB), touched ahead on a thread of its own.
TEST(HostileVolumeTest, FilesListsManyEntriesInMemoryThatDoesNotGrowWithThem) {
  const std::string few = WriteImage(ManyEmptyFiles(100, 500), "many-few.img");
  const std::string many = WriteImage(ManyEmptyFiles(400, 500), "many-many.img");
  // The child's peak counts the pages it was forked with: the output of the
  // run before, read into this process, is given back first.
  const auto peakOf = [](const std::string& form, const std::string& image, const char* threads) {
    EXPECT_EQ(setenv("FATEXTENTS_THREADS", threads, 1), 0);
    malloc_trim(0);
    const Measured m = RunMeasured({"files", form, image});
    EXPECT_EQ(unsetenv("FATEXTENTS_THREADS"), 0);
    EXPECT_EQ(m.status, 0) << form << " " << image;
    // Every entry listed: the root's directories and their files.
    EXPECT_GT(m.outBytes, 40LL * (image.find("many-many") != std::string::npos ? 200000 : 50000))
        << form;
    ExpectWithin(m, {64, 200, 256 << 20, 4000}, form);
    return m.maxRssKiB;
  };
  constexpr long kWindowKiB = static_cast<long>(tool::kListingWindowBytes >> 10);
  constexpr long kRoundsTextKiB = 2 * 16 * 256;
  for (const char* form : {"--json", "--csv"}) {
    const long oneFew = peakOf(form, few, "1");
    const long oneMany = peakOf(form, many, "1");
    const long twoMany = peakOf(form, many, "2");
    if (!kSanitized) {
      EXPECT_LE(oneMany, oneFew + 1024) << form;
      EXPECT_LE(twoMany, oneMany + 2 * kWindowKiB + kRoundsTextKiB + 1024) << form;
    }
  }
  unlink(few.c_str());
  unlink(many.c_str());
}

// 4,096 deleted entries that each claim the whole of a volume on which
// every other cluster is in use (1.3 MiB): listed whole, 268 million runs
// and some 12 GB of JSON; here 64 runs each, and the count of the rest.
TEST(HostileVolumeTest, DeletedEntriesThatEachClaimTheWholeVolume) {
  const std::string image = WriteImage(DeletedEntriesClaimingTheVolume(4096), "hostile-del.img");
  const Measured doc = RunMeasured({"files", "--json", "--deleted", image});
  EXPECT_EQ(doc.status, 1);  // the clusters in use are in no entry: lost
  ExpectWithin(doc, {24, 200, 32 << 20}, "files --json --deleted");
  const Measured text = RunMeasured({"files", "--deleted", image});
  ExpectWithin(text, {24, 200, 32 << 20}, "files --deleted");
  const Measured csv = RunMeasured({"files", "--csv", "--deleted", image});
  ExpectWithin(csv, {24, 200, 64 << 20}, "files --csv --deleted");
  unlink(image.c_str());
  const std::string few = WriteImage(DeletedEntriesClaimingTheVolume(2), "hostile-del-2.img");
  const ToolResult two = RunTool({"files", "--json", "--deleted", few});
  EXPECT_EQ(SchemaFaults(two.out, "files_document"), "");
  const json listed = json::parse(two.out);
  ASSERT_EQ(listed["files"].size(), 2u);
  EXPECT_EQ(listed["files"][1]["contiguous"].size(), 64u);
  EXPECT_EQ(listed["files"][1]["contiguous"][63],
            json({{"start", 65}, {"cluster_count", 1}, {"free", false}}));
  EXPECT_EQ(listed["files"][1]["contiguous_left"], 65524 - 64);
  EXPECT_NE(RunTool({"files", "--deleted", few})
                .out.find("  would take     65460 clusters more, not listed\n"),
            std::string::npos);
  unlink(few.c_str());
}

// One directory of 400 clusters whose 6,400 entries are all directories
// that start inside it (234 KiB): before, 53 s, 1.4 GB and 220 MB of
// output; here a few milliseconds and each cluster listed once.
TEST(HostileVolumeTest, ADirectoryWhoseEntriesAllPointIntoItself) {
  const std::string image = WriteImage(DirectoryPointingIntoItself(400), "hostile-loop.img");
  const Measured text = RunMeasured({"report", image});
  EXPECT_EQ(text.status, 1);
  ExpectWithin(text, {8, 100, 1 << 20}, "report");
  const Measured doc = RunMeasured({"report", "--json", image});
  ExpectWithin(doc, {8, 100, 8 << 20}, "report --json");
  EXPECT_EQ(SchemaFaults(doc.out, "report_document"), "");
  const json report = json::parse(doc.out);
  EXPECT_EQ(report["directory_count"], 6401u);
  EXPECT_EQ(report["walk_errors"].size(), 6400u);
  const Measured map = RunMeasured({"map", image, ScratchPath("hostile-loop.svg")});
  ExpectWithin(map, {8, 100, 1 << 20}, "map");
}

// 3,000 levels of 255-character names with one damaged entry each (3 MiB):
// before, 6 s, 1.1 GB and 2.3 GB of output for the text report (an entry
// that leads back in each level), 10 s, 3.6 GB and 1.15 GB for the JSON one
// (a size mismatch in each). Here the walk stops at PATH_MAX, 16 levels down.
TEST(HostileVolumeTest, ATreeThreeThousandLevelsDeep) {
  const std::string back =
      WriteImage(DeepTree(3000, DeepDamage::kLeadsBack), "hostile-deep-back.img");
  const Measured text = RunMeasured({"report", back});
  EXPECT_EQ(text.status, 1);
  ExpectWithin(text, {32, 100, 2 << 20, 30000}, "report");
  const std::string mismatch =
      WriteImage(DeepTree(3000, DeepDamage::kSizeMismatch), "hostile-deep-size.img");
  const Measured doc = RunMeasured({"report", "--json", mismatch});
  ExpectWithin(doc, {32, 100, 4 << 20, 30000}, "report --json");
  EXPECT_EQ(SchemaFaults(doc.out, "report_document"), "");
  const json report = json::parse(doc.out);
  EXPECT_EQ(report["size_mismatches"].size(), 15u);
  ASSERT_EQ(report["walk_errors"].size(), 1u);
}

// 255 FATs of 16,777,215 sectors each before cluster 2 (272 KiB): the map
// stepped through 4.28 billion units of the system area, 10 s.
TEST(HostileVolumeTest, AMapOfASystemAreaOfBillionsOfSectors) {
  const std::string image = WriteImage(HugeSystemArea(), "hostile-system.img");
  const std::string svg = ScratchPath("hostile-system.svg");
  const Measured map = RunMeasured({"map", image, svg});
  EXPECT_EQ(map.status, 1) << "the root directory lies beyond the image";
  ExpectWithin(map, {4, 100, 1 << 20}, "map");
  EXPECT_NE(ReadFile(svg).find("</svg>"), std::string::npos);
}

}  // namespace
}  // namespace fatextents::testing

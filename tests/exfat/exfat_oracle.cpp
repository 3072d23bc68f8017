// The Sleuth Kit's record parsed, the reader's tree walked, and the tools
// the real-image tests need looked for.
#include "exfat/exfat_oracle.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "exfat/timestamp.h"

namespace fatextents::exfat::testing {
namespace {

// Two accounts of one image are brought to the same TreeFile shape so that they can be compared
// field by field: one parsed line by line from text, the other collected by a recursive walk of an
// open Volume. Both reduce clusters to plain numbers in file order and sort by path with the same
// comparison, so equal trees give equal vectors. The walk appends to the caller's vectors and
// stops at the first failure, with the reason in *error. The remaining helpers read whole files
// into memory and run shell commands, and the check for FUSE is built on the latter.
void AddProblems(const std::string& where, const Problems& problems,
                 std::vector<std::string>* out) {
  for (unsigned p = 0; p < static_cast<unsigned>(Problem::kCount); ++p) {
    if (problems.Has(static_cast<Problem>(p))) {
      out->push_back(where + ": " + ProblemText(static_cast<Problem>(p)));
    }
  }
}

// A run starting at 5 with count 3 becomes 5, 6, 7. The runs keep their order, because TreeFile
// compares clusters in file order.
std::vector<std::uint32_t> Expand(const std::vector<ClusterRun>& runs) {
  std::vector<std::uint32_t> out;
  for (const ClusterRun& run : runs) {
    for (std::uint32_t i = 0; i < run.count; ++i) {
      out.push_back(run.start + i);
    }
  }
  return out;
}

bool WalkTree(Volume& volume, const DirectoryRef& dir, const std::string& prefix, int depth,
              std::vector<TreeFile>* files, std::vector<std::string>* problems,
              std::string* error) {
  // The root is depth 0, so depth 32 is still listed and 33 fails. This also ends the recursion
  // when a damaged directory leads back to itself.
  if (depth > 32) {
    *error = "directories nested deeper than 32";
    return false;
  }
  // Entries are gathered first and subdirectories walked after the listing has ended, so
  // ListDirectory is not entered again from its own callback.
  std::vector<FileEntry> entries;
  DirectoryNotes notes;
  if (!volume.ListDirectory(
          dir,
          [&](const FileEntry& e) {
            entries.push_back(e);
            return true;
          },
          &notes, error)) {
    return false;
  }
  // Only the root has an empty prefix. Its notes go under "/", while paths below it carry no
  // leading slash, to match those of fls.
  AddProblems(prefix.empty() ? "/" : prefix, notes.problems, problems);
  for (const FileEntry& e : entries) {
    const std::string path = prefix.empty() ? e.name : prefix + "/" + e.name;
    AddProblems(path, e.problems, problems);
    StreamClusters clusters = volume.ClustersOf(e);
    AddProblems(path + " (clusters)", clusters.problems, problems);
    // The Sleuth Kit shows the timestamp's two-second steps and leaves the
    // 10 ms increment out (an odd second the driver wrote shows one less).
    const DateTime written =
        ToUtc(DecodeTimestamp(e.times.lastModified, 0, e.times.lastModifiedUtcOffset));
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", written.year, written.month,
                  written.day, written.hour, written.minute, written.second);
    files->push_back({path, e.IsDirectory(), e.dataLength, Expand(clusters.runs), text});
    if (e.IsDirectory() &&
        !WalkTree(volume, Volume::DirectoryOf(e), path, depth + 1, files, problems, error)) {
      return false;
    }
  }
  return true;
}

// The Sleuth Kit lists entries of its own, such as $OrphanFiles, beside the real files. The name
// tested is the whole path, so the $ counts only at the start of its first component.
bool IsVirtual(const std::string& name) {
  return name.starts_with("$") || name.ends_with("(Volume Label Entry)");
}

}  // namespace

bool ParseSleuthKitRecord(const std::string& record, const BootRegion& boot,
                          std::vector<TreeFile>* files, std::string* error) {
  std::istringstream in(record);
  std::string line;
  std::map<std::uint64_t, TreeFile> byInode;
  // Points into byInode, whose nodes stay in place when others are inserted. It is null until the
  // first istat section, and lines before that belong to no file.
  TreeFile* current = nullptr;
  bool inSectors = false;
  bool inFls = false;
  while (std::getline(in, line)) {
    if (line.starts_with("### fls")) {
      inFls = true;
      continue;
    }
    if (line.starts_with("### istat ")) {
      inFls = false;
      // Without this reset the heading lines of the next section would be read as sector numbers.
      inSectors = false;
      const std::uint64_t inode = std::stoull(line.substr(10));
      const auto it = byInode.find(inode);
      if (it == byInode.end()) {
        *error = "istat of an inode fls did not list: " + line;
        return false;
      }
      current = &it->second;
      continue;
    }
    if (inFls) {
      // "r/r 390:\thello.txt", "d/d 399:\tsub"
      const std::size_t tab = line.find('\t');
      if (tab == std::string::npos || line.size() < 5) {
        continue;
      }
      const std::string name = line.substr(tab + 1);
      if ((line[0] != 'r' && line[0] != 'd') || IsVirtual(name)) {
        continue;
      }
      // In "r/r 390:\thello.txt" the tab is at 8, so this takes "390:" and stoull stops at the
      // colon. The size check above keeps offset 4 inside the line.
      const std::uint64_t inode = std::stoull(line.substr(4, tab - 4));
      byInode[inode] = {name, line[0] == 'd', 0, {}, {}};
      continue;
    }
    if (current == nullptr) {
      continue;
    }
    if (line.starts_with("Size: ")) {
      current->size = std::stoull(line.substr(6));
    } else if (line.starts_with("Written:\t")) {
      // "Written:\t2027-01-03 13:16:06 (UTC)"
      current->written = line.substr(9, 19);
    } else if (line.starts_with("Sectors:")) {
      inSectors = true;
    } else if (inSectors) {
      // istat lists the sectors up to the size, then 0 for the rest of the
      // last cluster.
      std::istringstream numbers(line);
      std::uint64_t sector = 0;
      while (numbers >> sector) {
        if (sector == 0) {
          continue;
        }
        // Checked before the subtraction below, which is unsigned and would wrap to a huge cluster
        // number.
        if (sector < boot.clusterHeapOffset) {
          *error = "a sector before the heap: " + line;
          return false;
        }
        // Heap clusters are numbered from 2. With the heap at sector 256 and a shift of 3, sector
        // 273 gives (17 >> 3) + 2 = 4.
        const std::uint64_t cluster =
            ((sector - boot.clusterHeapOffset) >> boot.sectorsPerClusterShift) + 2;
        // Sectors of one cluster follow each other and give the same number, so it is kept once.
        // Only the last number is compared: a cluster that comes back later in the file is listed
        // again.
        if (current->clusters.empty() || current->clusters.back() != cluster) {
          current->clusters.push_back(static_cast<std::uint32_t>(cluster));
        }
      }
    }
  }
  files->clear();
  for (auto& [inode, file] : byInode) {
    files->push_back(std::move(file));
  }
  std::sort(files->begin(), files->end(),
            [](const TreeFile& a, const TreeFile& b) { return a.path < b.path; });
  return true;
}

bool ReaderTree(Volume& volume, std::vector<TreeFile>* files, std::vector<std::string>* problems,
                std::string* error) {
  files->clear();
  if (!WalkTree(volume, volume.Root(), "", 0, files, problems, error)) {
    return false;
  }
  std::sort(files->begin(), files->end(),
            [](const TreeFile& a, const TreeFile& b) { return a.path < b.path; });
  return true;
}

// gzread hands on a file that is not gzip unchanged, so plain images can be read through here too.
bool ReadGzipFile(const std::string& path, std::vector<std::uint8_t>* bytes) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) {
    return false;
  }
  bytes->clear();
  std::uint8_t buffer[65536];
  int n = 0;
  while ((n = gzread(file, buffer, sizeof buffer)) > 0) {
    bytes->insert(bytes->end(), buffer, buffer + n);
  }
  // gzread returns 0 at the end of the data and a negative number on an error, so the value that
  // ended the loop tells them apart.
  const bool ok = n == 0;
  gzclose(file);
  return ok;
}

bool ReadTextFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return false;
  }
  std::ostringstream s;
  s << in.rdbuf();
  *text = s.str();
  return true;
}

bool RunShell(const std::string& command, std::string* output) {
  output->clear();
  // Empty input keeps a tool from waiting at a prompt. The redirections bind to the last command
  // when several are joined.
  FILE* pipe = popen((command + " </dev/null 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    return false;
  }
  char buffer[4096];
  std::size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    output->append(buffer, n);
  }
  // pclose waits for the shell and returns its wait status, which is 0 only for a normal exit with
  // code 0.
  return pclose(pipe) == 0;
}

std::string FuseUnavailable() {
  if (geteuid() != 0) {
    return "not root: loop devices and mounts need root";
  }
  // Opened rather than looked for, since the device node can exist without being usable.
  const int fd = open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    return "/dev/fuse cannot be opened";
  }
  close(fd);
  std::string output;
  for (const char* tool : {"losetup", "mkfs.exfat", "mount.exfat-fuse", "fsck.exfat", "fls",
                           "istat", "gzip", "umount"}) {
    if (!RunShell(std::string("command -v ") + tool, &output)) {
      return std::string(tool) + " not found";
    }
  }
  // Prints the first unused loop device without attaching anything to it.
  if (!RunShell("losetup -f", &output)) {
    return "no free loop device: " + output;
  }
  return {};
}

}  // namespace fatextents::exfat::testing

// The FAT view's answer for a path: its own listing of each directory on the
// way, a name match as a FAT driver makes it, and the entry's chain through
// the view's FAT lookups.
#include "differential/view_oracle.h"

#include <set>
#include <string_view>
#include <unordered_set>

#include "fatview/code_page.h"
#include "fatview/dir_entry.h"

namespace fatextents::testing {
namespace {

// The code points of UTF-8 text; a byte that starts no well-formed sequence
// stands for itself as U+DC80..U+DCFF, which no decoded name holds.
std::u32string CodePoints(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
      length = 1;
      cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      cp = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      cp = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      cp = lead & 0x07u;
    }
    bool wellFormed = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; wellFormed && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      wellFormed = (next & 0xC0) == 0x80;
      cp = (cp << 6) | (next & 0x3Fu);
    }
    if (!wellFormed) {
      out.push_back(0xDC00u + lead);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += length;
  }
  return out;
}

// Upper case for comparing names, as a driver's table folds the letters the
// corpus holds: a to z and the Latin-1 letters à to þ (not ÷).
char32_t FoldUpper(char32_t c) {
  if ((c >= U'a' && c <= U'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) {
    return c - 0x20;
  }
  return c;
}

std::u32string Folded(std::string_view utf8) {
  std::u32string cps = CodePoints(utf8);
  for (char32_t& c : cps) {
    c = FoldUpper(c);
  }
  return cps;
}

// The bytes with a to z folded: a component typed in the volume's own bytes
// against a short name.
std::string AsciiFolded(std::string_view bytes) {
  std::string out(bytes);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 32);
    }
  }
  return out;
}

const fatview::CodePage& Cp850() {
  static const fatview::CodePage page = fatview::CodePage::Deferred(850);
  return page;
}

// A component names an entry by its long name, or by its short name in the
// volume's bytes or as the characters those bytes stand for in code page 850,
// without regard to case.
bool Names(const fatview::DirEntry& entry, const std::string& component) {
  const std::u32string wanted = Folded(component);
  if (!entry.longName.empty() && Folded(entry.longName) == wanted) {
    return true;
  }
  if (AsciiFolded(entry.shortName) == AsciiFolded(component)) {
    return true;
  }
  return Folded(Cp850().DecodeToUtf8(entry.shortName)) == wanted;
}

// The components of a full path after "X:", normalised as the system does
// before a lookup: trailing dots and blanks dropped, "." dropped, ".." taking
// the component before it (never above the root).
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> out;
  std::size_t pos = path.size() >= 2 ? 2 : path.size();
  while (pos < path.size()) {
    const std::size_t end = path.find_first_of("\\/", pos);
    std::string component = path.substr(pos, end == std::string::npos ? end : end - pos);
    pos = end == std::string::npos ? path.size() : end + 1;
    const bool dotDot = component == "..";
    while (!component.empty() && (component.back() == '.' || component.back() == ' ')) {
      component.pop_back();
    }
    if (dotDot) {
      if (!out.empty()) {
        out.pop_back();
      }
    } else if (!component.empty()) {
      out.push_back(component);
    }
  }
  return out;
}

// An entry that no path names: the dot entries, and every entry with the
// volume-label bit (long-name parts never reach the visit), as a driver
// passes them over in a lookup.
bool Unnamed(const fatview::DirEntry& entry) {
  return entry.IsDotEntry() || (entry.attributes & kAttrVolumeId) != 0;
}

ViewAnswer NoRuns(std::string why) {
  ViewAnswer answer;
  answer.why = std::move(why);
  return answer;
}

}  // namespace

ViewOracle::ViewOracle(const std::vector<std::uint8_t>& bytes)
    : source_(bytes.data(), bytes.size()) {
  std::string ignored;
  opened_ = volume_.Open(source_, &ignored);
}

std::vector<ListRun> ViewOracle::Chain(std::uint32_t first, std::string* why) {
  const fatview::Geometry& g = volume_.geometry();
  std::vector<ListRun> runs;
  if (!g.IsValidCluster(first)) {
    *why = "first cluster " + std::to_string(first) + " is no data cluster";
    return {};
  }
  // The clusters passed: as many as the chain is long, which on these
  // volumes is far fewer than a damaged BPB's cluster count may be.
  std::unordered_set<std::uint32_t> passed;
  std::uint32_t cluster = first;
  for (;;) {
    if (!passed.insert(cluster).second) {
      *why = "chain comes back to cluster " + std::to_string(cluster);
      return {};
    }
    if (!runs.empty() && runs.back().first + runs.back().second == cluster) {
      ++runs.back().second;
    } else {
      runs.emplace_back(cluster, 1);
    }
    std::uint32_t next = 0;
    if (!volume_.NextCluster(cluster, &next)) {
      *why = "FAT entry of cluster " + std::to_string(cluster) + " cannot be read";
      return {};
    }
    // The chain ends at its first value that is no data cluster: an
    // end-of-chain mark, and also a free, bad, reserved or out-of-range one.
    if (!g.IsValidCluster(next)) {
      *why = "chain of " + std::to_string(runs.size()) + " runs";
      return runs;
    }
    cluster = next;
  }
}

ViewAnswer ViewOracle::Answer(const std::string& path) {
  if (!opened_) {
    return NoRuns("the view cannot open the volume");
  }
  const fatview::Geometry& g = volume_.geometry();
  const std::vector<std::string> components = Components(path);
  std::uint32_t directory = 0;
  std::uint32_t first = 0;
  if (components.empty()) {
    if (g.type != fatview::FatType::kFat32) {
      return NoRuns("the root region has no chain");
    }
    first = g.rootCluster;
  }
  for (std::size_t i = 0; i < components.size(); ++i) {
    fatview::DirEntry found;
    bool matched = false;
    std::string error;
    const bool listed = volume_.ListDirectory(
        directory,
        [&](const fatview::DirEntry& entry) {
          if (Unnamed(entry) || !Names(entry, components[i])) {
            return true;
          }
          found = entry;
          matched = true;
          return false;
        },
        &error);
    if (!matched) {
      return NoRuns(listed ? "no entry " + components[i] : "listing fails: " + error);
    }
    first = found.firstCluster;
    if (i + 1 == components.size()) {
      break;
    }
    if (!found.IsDirectory()) {
      return NoRuns(components[i] + " is no directory");
    }
    // Cluster 0 would list the root: only ".." may name it so.
    if (!g.IsValidCluster(first)) {
      return NoRuns("directory " + components[i] + " starts at " + std::to_string(first));
    }
    directory = first;
  }
  // A file without clusters: one record (0, 1) and the first cluster 0.
  if (first == 0 && !components.empty()) {
    ViewAnswer answer;
    answer.hasRuns = true;
    answer.runs = {{0, 1}};
    answer.why = "no clusters";
    return answer;
  }
  ViewAnswer answer;
  answer.runs = Chain(first, &answer.why);
  answer.hasRuns = !answer.runs.empty();
  answer.firstCluster = answer.hasRuns ? first : 0;
  return answer;
}

std::vector<ViewPath> ViewOracle::ListPaths(char drive, std::size_t maxPaths, int maxDepth) {
  std::vector<ViewPath> paths;
  if (!opened_) {
    return paths;
  }
  const fatview::Geometry& g = volume_.geometry();
  struct Pending {
    std::uint32_t cluster;
    ViewPath prefix;
    int depth;
  };
  std::vector<Pending> pending{{0, {std::string(1, drive) + ":", std::string(1, drive) + ":"}, 0}};
  std::set<std::uint32_t> listed;
  while (!pending.empty() && paths.size() < maxPaths) {
    const Pending at = pending.front();
    pending.erase(pending.begin());
    if (!listed.insert(at.cluster).second) {
      continue;  // two entries on one directory, or a circle
    }
    std::string ignored;
    volume_.ListDirectory(
        at.cluster,
        [&](const fatview::DirEntry& entry) {
          if (Unnamed(entry) || entry.shortName.empty()) {
            return true;
          }
          ViewPath path{at.prefix.longPath + "\\" + entry.DisplayName(),
                        at.prefix.shortPath + "\\" + entry.shortName};
          if (entry.IsDirectory() && g.IsValidCluster(entry.firstCluster) &&
              at.depth + 1 < maxDepth) {
            pending.push_back({entry.firstCluster, path, at.depth + 1});
          }
          paths.push_back(std::move(path));
          return paths.size() < maxPaths;
        },
        &ignored);
  }
  return paths;
}

}  // namespace fatextents::testing

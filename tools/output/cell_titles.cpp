// The tooltips of a cluster map's cells.
#include "output/cell_titles.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "output/shown_path.h"
#include "output/svg_writer.h"
#include "text/escape.h"

namespace fatextents::tool {

namespace {

// 24 characters hold the longest 64-bit number, which has 20 digits, so the conversion cannot run
// out of room and its error code needs no look.
void AppendNumber(std::string& text, std::uint64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  text.append(digits, end);
}

// "cluster 7" or "clusters 7-70"; "sector 0" or "sectors 0-31".
void AppendRange(std::string& text, const char* what, std::uint64_t first, std::uint64_t last) {
  text += what;
  text += first == last ? " " : "s ";
  AppendNumber(text, first);
  if (first != last) {
    text += '-';
    AppendNumber(text, last);
  }
}

// A name as TerminalName shows it; one of printable ASCII but "/" and "\",
// as nearly every name is, needs no escape and no string of its own.
void AppendName(std::string& text, std::string_view name) {
  for (const char ch : name) {
    // Both ends of the test are needed: where char is signed, the bytes of a UTF-8 sequence are
    // negative and fall under 0x20, and where it is unsigned they are 0x7F or more. Either way
    // such a name goes through TerminalName whole.
    if (ch < 0x20 || ch >= 0x7F || ch == '/' || ch == '\\') {
      text += TerminalName(name);
      return;
    }
  }
  text += name;
}

// Adds one item to a comma-separated list; a zero count leaves no trace. The comma depends on text
// being non-empty, so the caller starts the list on an empty line.
void AppendCount(std::string& text, std::uint64_t count, const char* what) {
  if (count == 0) {
    return;
  }
  if (!text.empty()) {
    text += ", ";
  }
  AppendNumber(text, count);
  text += ' ';
  text += what;
}

}  // namespace

// Cuts from the front, so that the end of a path, its file name, survives. The ellipsis comes on
// top of the bytes kept: the result can be up to three bytes longer than maxBytes.
void ShortenLine(std::string* line, std::size_t maxBytes) {
  if (line->size() <= maxBytes) {
    return;
  }
  std::size_t from = line->size() - maxBytes;
  // Not inside a UTF-8 sequence: continuation bytes are 10xxxxxx.
  while (from < line->size() && (static_cast<unsigned char>((*line)[from]) & 0xC0) == 0x80) {
    ++from;
  }
  line->replace(0, from, "\xE2\x80\xA6");  // U+2026, an ellipsis
}

CellTitles::CellTitles(const VolumeModel& model, const VolumeAnalysis& analysis,
                       const ClusterMap& map)
    : model_(model), analysis_(analysis), map_(map) {
  named_.reserve(kTitleNames);
}

// Builds the node's path from its directory's path and its own name. Neighbouring files often
// share a directory, so the directory's path is cached and the climb to the root saved. A node
// without a parent that comes before it is given to TextPath directly.
void CellTitles::ShownPath(std::size_t node, std::string* path) {
  const FileNode& n = model_.nodes[node];
  if (n.parent == kNoParent || n.parent >= node) {
    *path = TextPath(model_, node);
  } else {
    // Each parent has one possible slot, its index modulo the table's size; another parent that
    // falls on the same slot simply replaces it.
    CachedPath& cached = parents_[n.parent % parents_.size()];
    if (cached.node != n.parent) {
      cached.node = n.parent;
      cached.path = TextPath(model_, n.parent);
    }
    *path = cached.path;
    if (*path != "/") {
      *path += '/';
    }
    AppendName(*path, model_.NameOf(node));
  }
  if (n.isDirectory && *path != "/") {
    *path += '/';
  }
}

// Units count the system area first, systemUnits of them, and then the data clusters from cluster
// 2 on, so unit u is cluster u - system + 2. end is one past the cell's last unit. With 13 system
// units, units 13 and 14 are clusters 2 and 3.
void CellTitles::Head(std::uint32_t cell, std::uint64_t first, std::uint64_t end,
                      std::string* head) const {
  const fatview::Geometry& layout = model_.layout;
  const std::uint64_t system = map_.systemUnits;
  if (first < system) {
    const std::uint64_t perUnit = std::max<std::uint32_t>(layout.sectorsPerCluster, 1);
    // The last system unit may be only partly filled, so the range stops before the first data
    // sector: with 8 sectors a unit, 13 units and data from sector 100, it ends at 99, not 103.
    const std::uint64_t lastSector =
        std::min<std::uint64_t>(std::min(end, system) * perUnit, layout.firstDataSector) - 1;
    AppendRange(*head, "sector", first * perUnit, std::max(first * perUnit, lastSector));
    if (end > system) {
      *head += " and ";
      AppendRange(*head, "cluster", 2, end - system + 1);
    }
    *head += ": ";
    *head += layout.rootDirSectors != 0 ? "system area (reserved sectors, FATs, root directory)"
                                        : "system area (reserved sectors, FATs)";
  } else {
    AppendRange(*head, "cluster", first - system + 2, end - 1 - system + 2);
    *head += ": ";
    *head += CellLabel(cell < map_.cells.size() ? map_.cells[cell] : CellState::kFree);
  }
}

// Sorts each data cluster of the cell into bad, free, lost or used, and leaves in named_ the first
// kTitleNames owners newly met, in cluster order, for Lines to print.
CellTitles::ClusterCounts CellTitles::Count(std::uint32_t cell, std::uint64_t first,
                                            std::uint64_t end, std::size_t known) {
  // seenIn_ holds, for each node, the number plus one of the last cell that met it. Zero thus
  // means none yet, and nothing has to be cleared between cells.
  if (seenIn_.size() != model_.nodes.size()) {
    seenIn_ = {};
    seenIn_.resize(model_.nodes.size());  // zeros, written by no pass
  }
  ClusterCounts counts;
  named_.clear();
  const std::uint64_t system = map_.systemUnits;
  // Data clusters: from the first unit past the system area, as clusters.
  const std::uint64_t from = std::max(first, system) - system + 2;
  const std::uint64_t to = end > system ? std::min<std::uint64_t>(end - system + 2, known) : 0;
  // Clusters of one file follow each other: a node is looked up in seenIn_
  // only when the owner changes.
  const bool anyCrossLinked = !analysis_.crossLinks.empty();
  const std::uint32_t* fat = model_.fat.data();
  const std::uint32_t* owned = analysis_.owner.data();
  const std::uint32_t badMark = model_.layout.Format().badMark;  // as ClassifyEntry tells kBad
  std::uint32_t previous = 0;
  bool previousFragmented = false;  // previous is a file of more than one run
  for (std::uint64_t c = from; c < to; ++c) {
    const auto cluster = static_cast<std::uint32_t>(c);
    const std::uint32_t value = fat[cluster];
    // Tested before the owner, so a bad cluster counts as bad alone, even if a chain claims it.
    if (value == badMark) {
      ++counts.bad;
      continue;
    }
    const std::uint32_t owner = owned[cluster];
    if (owner == 0) {
      ++(value == 0 ? counts.free : counts.lost);
      continue;
    }
    ++counts.used;
    const bool crossLinked = anyCrossLinked && analysis_.crossLinked[cluster];
    counts.crossLinked += crossLinked ? 1 : 0;
    // previous starts at 0, which no owner reaching this line can equal. Free, lost and bad
    // clusters in between leave it as it was.
    if (owner == previous) {
      counts.fragmented += previousFragmented && !crossLinked ? 1 : 0;
      continue;
    }
    previous = owner;
    const std::uint32_t node = owner - 1;
    previousFragmented = node < model_.nodes.size() && !model_.nodes[node].isDirectory &&
                         analysis_.chains[node].fragments > 1;
    counts.fragmented += previousFragmented && !crossLinked ? 1 : 0;
    if (node < seenIn_.size() && seenIn_[node] != cell + 1) {
      seenIn_[node] = cell + 1;
      ++counts.owners;
      if (named_.size() < kTitleNames) {
        named_.push_back(node);
      }
    }
  }
  return counts;
}

std::size_t CellTitles::Lines(std::uint32_t cell, std::vector<std::string>* lines) {
  std::size_t count = 0;
  auto next = [&]() -> std::string& {
    if (lines->size() <= count) {
      lines->resize(count + 1);
    }
    std::string& line = (*lines)[count++];
    line.clear();
    return line;
  };
  const std::uint64_t first = map_.FirstUnit(cell);
  // At least one unit, so that end - 1 in Head never falls before first.
  const std::uint64_t end = std::max(map_.EndUnit(cell), first + 1);
  Head(cell, first, end, &next());

  // The data clusters of the cell, counted by what holds them.
  const std::size_t known = std::min({model_.fat.size(), analysis_.owner.size(),
                                      analysis_.crossLinked.size(), std::size_t{0xFFFFFFFFu}});
  if (known != model_.fat.size()) {
    return count;  // no owners: nothing to name
  }
  const ClusterCounts counts = Count(cell, first, end, known);
  if (counts.used + counts.free + counts.bad + counts.lost > 1) {
    std::string& line = next();
    AppendCount(line, counts.used, "in use");
    AppendCount(line, counts.crossLinked, "cross-linked");
    AppendCount(line, counts.lost, "lost");
    AppendCount(line, counts.bad, "bad");
    AppendCount(line, counts.free, "free");
    if (counts.fragmented != 0) {
      // What the cell's shade tells, in figures.
      line += "; ";
      AppendNumber(line, counts.fragmented);
      line += " of the ";
      AppendNumber(line, counts.used);
      line += " in use in fragmented files (";
      // Rounded down, and 1% at least: 100% only when every one is.
      AppendNumber(line, std::max<std::uint64_t>(1, counts.fragmented * 100 / counts.used));
      line += "%)";
    }
  }
  for (const std::uint32_t node : named_) {
    std::string& line = next();
    ShownPath(node, &line);
    ShortenLine(&line, kTitleLineBytes);
  }
  if (counts.owners > named_.size()) {
    std::string& more = next();
    more += "and ";
    more += std::to_string(counts.owners - named_.size());
    more += " more";
  }
  return count;
}

}  // namespace fatextents::tool

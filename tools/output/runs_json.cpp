// The document of `runs --json`, written by hand as it goes.
#include "output/runs_json.h"

#include <string_view>

#include "output/file_facts.h"
#include "output/files_appender.h"
#include "output/json_output.h"
#include "output/output_stream.h"
#include "text/utf8.h"

namespace fatextents::tool {
namespace {

using namespace std::string_view_literals;

// The text is written out once it holds this many bytes.
constexpr std::size_t kWriteBytes = std::size_t{1} << 16;

class RunsDocument {
 public:
  ~RunsDocument() { Drain(); }
  RunsDocument() = default;
  RunsDocument(const RunsDocument&) = delete;
  RunsDocument& operator=(const RunsDocument&) = delete;

  // A string as DumpJson writes one: nlohmann's own escapes.
  void String(std::string_view text) {
    text_ += Json(ValidUtf8(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  void Number(std::uint64_t value) { AppendDecimal(value, &text_); }
  void Put(std::string_view text) { text_ += text; }
  // A line break and the indentation of a value depth levels down.
  void Line(int depth) {
    text_ += '\n';
    for (int k = 0; k < depth; ++k) {
      text_ += "  "sv;
    }
  }
  // The start of a key's value on a new line depth levels down, after a
  // comma unless it is the first of its object.
  void Key(int depth, std::string_view key, bool first = false) {
    if (!first) {
      text_ += ',';
    }
    Line(depth);
    text_ += '"';
    text_ += key;
    text_ += "\": "sv;
  }
  void WriteIfFull() {
    if (text_.size() >= kWriteBytes) {
      Drain();
    }
  }
  void Drain() {
    StandardOutput().Write(text_.view());
    text_.clear();
  }

 private:
  OutputText text_;
};

// A list of pairs at depth: "[]" when empty, else each pair an array of its
// own, its two numbers a line each. pair(run, &a, &b) gives a run's pair,
// or false for a run that has none.
template <typename Pair>
void PutPairs(RunsDocument& doc, const FileRecord& record, int depth, const Pair& pair) {
  bool any = false;
  ForEachRunBlock(record, [&](std::span<const ClusterRun> runs) {
    for (const ClusterRun& run : runs) {
      std::uint64_t a = 0;
      std::uint64_t b = 0;
      if (!pair(run, &a, &b)) {
        continue;
      }
      doc.Put(any ? ","sv : "["sv);
      any = true;
      doc.Line(depth + 1);
      doc.Put("["sv);
      doc.Line(depth + 2);
      doc.Number(a);
      doc.Put(","sv);
      doc.Line(depth + 2);
      doc.Number(b);
      doc.Line(depth + 1);
      doc.Put("]"sv);
      doc.WriteIfFull();
    }
  });
  if (any) {
    doc.Line(depth);
    doc.Put("]"sv);
  } else {
    doc.Put("[]"sv);
  }
}

// One file object at depth 2 (an item of "files"), its keys at depth 3.
void PutFile(RunsDocument& doc, const FileRuns& file, const RangeLayout& ranges) {
  const FileRecord record = file.Record();
  doc.Line(2);
  doc.Put("{"sv);
  doc.Key(3, "path"sv, true);
  doc.String(record.path);
  if (!record.rawName.empty()) {
    doc.Key(3, "name_hex"sv);
    doc.String(HexBytes(record.rawName));
  }
  doc.Key(3, "short_path"sv);
  doc.String(record.shortPath);
  if (!record.rawShortPath.empty()) {
    doc.Key(3, "short_path_hex"sv);
    doc.String(HexBytes(record.rawShortPath));
  }
  doc.Key(3, "directory"sv);
  doc.Put(record.directory ? "true"sv : "false"sv);
  doc.Key(3, "size"sv);
  doc.Number(record.size);
  doc.Key(3, "first_cluster"sv);
  doc.Number(record.firstCluster);
  doc.Key(3, "fragments"sv);
  doc.Number(RunCount(record));
  doc.Key(3, "extents"sv);
  PutPairs(doc, record, 3, [](const ClusterRun& run, std::uint64_t* a, std::uint64_t* b) {
    *a = run.start;
    *b = run.count;
    return true;
  });
  doc.Key(3, "byte_ranges"sv);
  ByteRangeCutter cutter(ranges, record.directory, record.size);
  PutPairs(doc, record, 3, [&cutter](const ClusterRun& run, std::uint64_t* a, std::uint64_t* b) {
    ByteRange range;
    if (!cutter.Next(run, &range)) {
      return false;
    }
    *a = range.offset;
    *b = range.length;
    return true;
  });
  doc.Key(3, "allocated"sv);
  doc.Number(AllocatedBytes(record, ranges.clusterBytes));
  if (file.rootRegion.has_value()) {
    const RootRegion& region = *file.rootRegion;
    doc.Key(3, "root_region"sv);
    doc.Put("{"sv);
    doc.Key(4, "first_sector"sv, true);
    doc.Number(region.firstSector);
    doc.Key(4, "sectors"sv);
    doc.Number(region.sectors);
    doc.Key(4, "offset"sv);
    doc.Number(region.offset);
    doc.Key(4, "length"sv);
    doc.Number(region.length);
    doc.Line(3);
    doc.Put("}"sv);
  }
  doc.Line(2);
  doc.Put("}"sv);
}

}  // namespace

void WriteRunsJson(const std::string& volume, const VolumeLocation& location,
                   const std::string& fileSystem, const fatview::Geometry& layout,
                   const std::vector<FileRuns>& files, const std::vector<PathError>& errors) {
  RunsDocument doc;
  doc.Put("{"sv);
  doc.Key(1, "volume"sv, true);
  doc.String(volume);
  doc.Key(1, "partition"sv);
  if (location.partition.has_value()) {
    doc.Number(*location.partition);
  } else {
    doc.Put("null"sv);
  }
  doc.Key(1, "offset"sv);
  doc.Number(location.offset);
  doc.Key(1, "fat_type"sv);
  doc.String(fileSystem);
  doc.Key(1, "files"sv);
  const RangeLayout ranges = RangeLayout::Of(layout, location.offset);
  for (std::size_t k = 0; k < files.size(); ++k) {
    doc.Put(k == 0 ? "["sv : ","sv);
    PutFile(doc, files[k], ranges);
  }
  if (files.empty()) {
    doc.Put("[]"sv);
  } else {
    doc.Line(1);
    doc.Put("]"sv);
  }
  doc.Key(1, "errors"sv);
  for (std::size_t k = 0; k < errors.size(); ++k) {
    doc.Put(k == 0 ? "["sv : ","sv);
    doc.Line(2);
    doc.Put("{"sv);
    doc.Key(3, "message"sv, true);
    doc.String(errors[k].message);
    doc.Key(3, "path"sv);
    doc.String(errors[k].path);
    doc.Line(2);
    doc.Put("}"sv);
  }
  if (errors.empty()) {
    doc.Put("[]"sv);
  } else {
    doc.Line(1);
    doc.Put("]"sv);
  }
  doc.Line(0);
  doc.Put("}\n"sv);
}

}  // namespace fatextents::tool

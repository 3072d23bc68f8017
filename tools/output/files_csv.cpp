// `fatextents files --csv`: RFC 4180 CSV for spreadsheets and scripts, a row
// per run, written as the walk goes. Fields are valid UTF-8; one that holds
// a comma, a quote or a line break is quoted, its quotes doubled.
#include <cstdint>
#include <string_view>

#include "output/files_writer.h"
#include "output/utf8.h"

namespace fatextents::tool {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kHeader =
    "path,short_path,directory,size,first_cluster,fragments,allocated,run,run_first_cluster,"
    "run_clusters,byte_offset,byte_length,name_hex,short_path_hex\r\n";

void AppendField(std::string_view text, std::string* out) {
  std::string valid;
  if (!IsAscii(text) && !IsValidUtf8(text)) {
    valid = ValidUtf8(text);
    text = valid;
  }
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    *out += text;
    return;
  }
  *out += '"';
  for (const char ch : text) {
    if (ch == '"') {
      *out += '"';
    }
    *out += ch;
  }
  *out += '"';
}

class CsvWriter final : public FilesWriter {
 public:
  explicit CsvWriter(const RangeLayout& layout) : layout_(layout) {}

  void Begin(const std::string& /*volume*/, const VolumeLocation& /*location*/,
             std::string* out) const override {
    *out += kHeader;
  }

  void File(const FileRecord& record, bool /*first*/, std::string* out) const override {
    // The fields every row of the entry repeats, up to the run's own, put
    // together once at the end of *out and copied for the rows after.
    const std::size_t headStart = out->size();
    AppendField(record.path, out);
    *out += ',';
    AppendField(record.shortPath, out);
    *out += record.directory ? ",true,"sv : ",false,"sv;
    AppendDecimal(record.size, out);
    *out += ',';
    AppendDecimal(record.firstCluster, out);
    *out += ',';
    AppendDecimal(record.runs.size(), out);
    *out += ',';
    AppendDecimal(AllocatedBytes(record, layout_.clusterBytes), out);
    *out += ',';
    const std::size_t headLength = out->size() - headStart;
    if (record.runs.empty()) {
      *out += ",,,,"sv;
      AppendTail(record, out);
      return;
    }
    // A copy of its own for the rows after the first: appending a part of
    // *out to itself could read what a growth of *out freed.
    const std::string head =
        record.runs.size() > 1 ? out->substr(headStart, headLength) : std::string();
    RangeCutter cutter(layout_, record);
    for (std::size_t k = 0; k < record.runs.size(); ++k) {
      if (k > 0) {
        *out += head;
      }
      const ClusterRun& run = record.runs[k];
      const ByteRange range = cutter.Next(run);
      AppendDecimal(k + 1, out);
      *out += ',';
      AppendDecimal(run.start, out);
      *out += ',';
      AppendDecimal(run.count, out);
      *out += ',';
      AppendDecimal(range.offset, out);
      *out += ',';
      AppendDecimal(range.length, out);
      AppendTail(record, out);
    }
  }

  void EndFiles(bool /*anyFiles*/, std::string* /*out*/) const override {}
  void Error(const FilesError& /*error*/, bool /*first*/, std::string* /*out*/) const override {}
  void End(bool /*anyErrors*/, std::string* /*out*/) const override {}

 private:
  // The hex of the names, last on each row: plain hex digits.
  static void AppendTail(const FileRecord& record, std::string* out) {
    *out += ',';
    *out += record.nameHex;
    *out += ',';
    *out += record.shortPathHex;
    *out += "\r\n"sv;
  }

  RangeLayout layout_;
};

}  // namespace

std::unique_ptr<FilesWriter> MakeFilesCsvWriter(const RangeLayout& layout) {
  return std::make_unique<CsvWriter>(layout);
}

}  // namespace fatextents::tool

// `fatextents files --csv`: RFC 4180 CSV for spreadsheets and scripts, a row
// per run, written as the walk goes. Fields are valid UTF-8; one that holds
// a comma, a quote or a line break is quoted, its quotes doubled.
#include <charconv>
#include <cstdint>

#include "output/files_writer.h"
#include "output/output_stream.h"
#include "output/utf8.h"

namespace fatextents::tool {
namespace {

constexpr const char* kHeader =
    "path,short_path,directory,size,first_cluster,fragments,allocated,run,run_first_cluster,"
    "run_clusters,byte_offset,byte_length,name_hex,short_path_hex\r\n";

void AppendField(std::string_view text, std::string* out) {
  std::string valid;
  if (!IsValidUtf8(text)) {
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

void AppendNumber(std::uint64_t value, std::string* out) {
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  (void)error;  // 24 digits hold any 64-bit value
  out->append(digits, end);
}

class CsvWriter final : public FilesWriter {
 public:
  explicit CsvWriter(const RangeLayout& layout) : layout_(layout) {}

  void Begin(const std::string& /*volume*/, const VolumeLocation& /*location*/) override {
    StandardOutput().Write(kHeader);
  }

  void File(const FileRecord& record) override {
    // The fields every row of the entry repeats, up to the run's own.
    head_.clear();
    AppendField(record.path, &head_);
    head_ += ',';
    AppendField(record.shortPath, &head_);
    head_ += record.directory ? ",true," : ",false,";
    AppendNumber(record.size, &head_);
    head_ += ',';
    AppendNumber(record.firstCluster, &head_);
    head_ += ',';
    AppendNumber(record.runs.size(), &head_);
    head_ += ',';
    AppendNumber(AllocatedBytes(record, layout_.clusterBytes), &head_);
    head_ += ',';
    // The hex of names, last on each row, is plain hex digits.
    tail_.assign(1, ',');
    tail_ += record.nameHex;
    tail_ += ',';
    tail_ += record.shortPathHex;
    tail_ += "\r\n";

    text_.clear();
    if (record.runs.empty()) {
      text_ += head_;
      text_ += ",,,,";
      text_ += tail_;
    }
    RangeCutter cutter(layout_, record);
    for (std::size_t k = 0; k < record.runs.size(); ++k) {
      const ClusterRun& run = record.runs[k];
      const ByteRange range = cutter.Next(run);
      text_ += head_;
      AppendNumber(k + 1, &text_);
      text_ += ',';
      AppendNumber(run.start, &text_);
      text_ += ',';
      AppendNumber(run.count, &text_);
      text_ += ',';
      AppendNumber(range.offset, &text_);
      text_ += ',';
      AppendNumber(range.length, &text_);
      text_ += tail_;
    }
    StandardOutput().Write(text_);
  }

  void Error(const FilesError& /*error*/) override {}
  void End() override {}

 private:
  RangeLayout layout_;
  std::string head_;
  std::string tail_;
  std::string text_;
};

}  // namespace

std::unique_ptr<FilesWriter> MakeFilesCsvWriter(const RangeLayout& layout) {
  return std::make_unique<CsvWriter>(layout);
}

}  // namespace fatextents::tool

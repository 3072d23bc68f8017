// `fatextents files --json`: one document, written as the walk goes. No
// document object is built: each file object is printed once its record
// comes, on a line of its own, so that the output of a volume of millions of
// files costs one record of memory.
#include <charconv>
#include <cstdint>

#include "output/files_writer.h"
#include "output/output_stream.h"
#include "output/utf8.h"

namespace fatextents::tool {
namespace {

// Appends text as a JSON string: valid UTF-8 (U+FFFD for any byte that is
// not part of it), with ", \ and the control characters escaped.
void AppendString(std::string_view text, std::string* out) {
  std::string valid;
  if (!IsValidUtf8(text)) {
    valid = ValidUtf8(text);
    text = valid;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  *out += '"';
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"':
        *out += "\\\"";
        break;
      case '\\':
        *out += "\\\\";
        break;
      case '\n':
        *out += "\\n";
        break;
      case '\r':
        *out += "\\r";
        break;
      case '\t':
        *out += "\\t";
        break;
      default:
        if (byte < 0x20) {
          *out += "\\u00";
          *out += kHex[byte >> 4];
          *out += kHex[byte & 15];
        } else {
          *out += ch;
        }
        break;
    }
  }
  *out += '"';
}

void AppendNumber(std::uint64_t value, std::string* out) {
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  (void)error;  // 24 digits hold any 64-bit value
  out->append(digits, end);
}

void AppendKey(const char* key, std::string* out) {
  *out += ", \"";
  *out += key;
  *out += "\": ";
}

class JsonWriter final : public FilesWriter {
 public:
  explicit JsonWriter(const RangeLayout& layout) : layout_(layout) {}

  void Begin(const std::string& volume, const VolumeLocation& location) override {
    text_ = "{\n  \"volume\": ";
    AppendString(volume, &text_);
    text_ += ",\n  \"partition\": ";
    if (location.partition.has_value()) {
      AppendNumber(*location.partition, &text_);
    } else {
      text_ += "null";
    }
    text_ += ",\n  \"offset\": ";
    AppendNumber(location.offset, &text_);
    text_ += ",\n  \"files\": [";
    StandardOutput().Write(text_);
  }

  void File(const FileRecord& record) override {
    text_ = first_ ? "\n    {\"path\": " : ",\n    {\"path\": ";
    first_ = false;
    AppendString(record.path, &text_);
    if (!record.nameHex.empty()) {
      AppendKey("name_hex", &text_);
      AppendString(record.nameHex, &text_);
    }
    AppendKey("short_path", &text_);
    AppendString(record.shortPath, &text_);
    if (!record.shortPathHex.empty()) {
      AppendKey("short_path_hex", &text_);
      AppendString(record.shortPathHex, &text_);
    }
    AppendKey("directory", &text_);
    text_ += record.directory ? "true" : "false";
    AppendKey("size", &text_);
    AppendNumber(record.size, &text_);
    AppendKey("first_cluster", &text_);
    AppendNumber(record.firstCluster, &text_);
    AppendKey("fragments", &text_);
    AppendNumber(record.runs.size(), &text_);
    AppendKey("extents", &text_);
    text_ += '[';
    for (std::size_t k = 0; k < record.runs.size(); ++k) {
      text_ += k == 0 ? "[" : ", [";
      AppendNumber(record.runs[k].start, &text_);
      text_ += ", ";
      AppendNumber(record.runs[k].count, &text_);
      text_ += ']';
    }
    text_ += ']';
    AppendKey("byte_ranges", &text_);
    text_ += '[';
    RangeCutter cutter(layout_, record);
    for (std::size_t k = 0; k < record.runs.size(); ++k) {
      const ByteRange range = cutter.Next(record.runs[k]);
      text_ += k == 0 ? "[" : ", [";
      AppendNumber(range.offset, &text_);
      text_ += ", ";
      AppendNumber(range.length, &text_);
      text_ += ']';
    }
    text_ += ']';
    AppendKey("allocated", &text_);
    AppendNumber(AllocatedBytes(record, layout_.clusterBytes), &text_);
    text_ += '}';
    StandardOutput().Write(text_);
  }

  void Error(const FilesError& error) override {
    text_.clear();
    if (!inErrors_) {
      text_ += first_ ? "],\n  \"errors\": [" : "\n  ],\n  \"errors\": [";
      inErrors_ = true;
      first_ = true;
    }
    text_ += first_ ? "\n    {\"message\": " : ",\n    {\"message\": ";
    first_ = false;
    AppendString(error.message, &text_);
    if (!error.path.empty()) {
      AppendKey("path", &text_);
      AppendString(error.path, &text_);
    }
    text_ += '}';
    StandardOutput().Write(text_);
  }

  void End() override {
    text_.clear();
    if (!inErrors_) {
      text_ += first_ ? "],\n  \"errors\": [" : "\n  ],\n  \"errors\": [";
      first_ = true;
    }
    text_ += first_ ? "]\n}\n" : "\n  ]\n}\n";
    StandardOutput().Write(text_);
  }

 private:
  RangeLayout layout_;
  std::string text_;       // one object, its storage kept from one to the next
  bool first_ = true;      // no item yet in the list being written
  bool inErrors_ = false;  // the files are done, the errors begun
};

}  // namespace

std::unique_ptr<FilesWriter> MakeFilesJsonWriter(const RangeLayout& layout) {
  return std::make_unique<JsonWriter>(layout);
}

}  // namespace fatextents::tool

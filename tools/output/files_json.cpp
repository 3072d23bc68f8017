// `fatextents files --json`: one document, written as the walk goes. No
// document object is built: each file object is put together as text once
// its record comes, on a line of its own, so that the output of a volume of
// millions of files costs a few records of memory.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "output/files_writer.h"
#include "output/utf8.h"

namespace fatextents::tool {
namespace {

using namespace std::string_view_literals;

// True when one of the eight bytes of word is a control character, a quote
// or a backslash: the bytes that a JSON string cannot hold as they are. Each
// test sets the top bit of a byte that matches (a byte's own top bit set
// means it matches none), so that a name is scanned eight bytes a step.
inline bool HasByteToEscape(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kTops = 0x8080808080808080u;
  const auto zeroByte = [](std::uint64_t v) { return (v - kOnes) & ~v & kTops; };
  const std::uint64_t below = (word - 0x20 * kOnes) & ~word & kTops;
  return (below | zeroByte(word ^ ('"' * kOnes)) | zeroByte(word ^ ('\\' * kOnes))) != 0;
}

// Appends text as a JSON string: valid UTF-8 (U+FFFD for any byte that is
// not part of it), with ", \ and the control characters escaped. Most names
// are plain ASCII and are copied in pieces between the bytes to escape.
void AppendString(std::string_view text, std::string* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string valid;
  if (!IsAscii(text) && !IsValidUtf8(text)) {
    valid = ValidUtf8(text);
    text = valid;
  }
  *out += '"';
  const char* plain = text.data();  // the bytes not yet copied start here
  const char* const end = text.data() + text.size();
  for (const char* at = plain; at != end; ++at) {
    // Eight bytes at a time past those that need nothing.
    while (end - at >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, at, sizeof word);
      if (HasByteToEscape(word)) {
        break;
      }
      at += 8;
    }
    if (at == end) {
      break;
    }
    const auto byte = static_cast<unsigned char>(*at);
    if (byte >= 0x20 && byte != '"' && byte != '\\') {
      continue;
    }
    out->append(plain, at);
    plain = at + 1;
    switch (byte) {
      case '"':
        *out += "\\\""sv;
        break;
      case '\\':
        *out += "\\\\"sv;
        break;
      case '\n':
        *out += "\\n"sv;
        break;
      case '\r':
        *out += "\\r"sv;
        break;
      case '\t':
        *out += "\\t"sv;
        break;
      default:
        *out += "\\u00"sv;
        *out += kHex[byte >> 4];
        *out += kHex[byte & 15];
        break;
    }
  }
  out->append(plain, end);
  *out += '"';
}

// The pairs of a list of runs: [[a, b], [c, d]].
template <typename Pair>
void AppendPairs(std::span<const ClusterRun> runs, std::string* out, const Pair& pair) {
  *out += '[';
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const auto [a, b] = pair(runs[k]);
    *out += k == 0 ? "["sv : ", ["sv;
    AppendDecimal(a, out);
    *out += ", "sv;
    AppendDecimal(b, out);
    *out += ']';
  }
  *out += ']';
}

class JsonWriter final : public FilesWriter {
 public:
  explicit JsonWriter(const RangeLayout& layout) : layout_(layout) {}

  void Begin(const std::string& volume, const VolumeLocation& location,
             std::string* out) const override {
    *out += "{\n  \"volume\": "sv;
    AppendString(volume, out);
    *out += ",\n  \"partition\": "sv;
    if (location.partition.has_value()) {
      AppendDecimal(*location.partition, out);
    } else {
      *out += "null"sv;
    }
    *out += ",\n  \"offset\": "sv;
    AppendDecimal(location.offset, out);
    *out += ",\n  \"files\": ["sv;
  }

  void File(const FileRecord& record, bool first, std::string* out) const override {
    *out += first ? "\n    {\"path\": "sv : ",\n    {\"path\": "sv;
    AppendString(record.path, out);
    if (!record.nameHex.empty()) {
      *out += ", \"name_hex\": "sv;
      AppendString(record.nameHex, out);
    }
    *out += ", \"short_path\": "sv;
    AppendString(record.shortPath, out);
    if (!record.shortPathHex.empty()) {
      *out += ", \"short_path_hex\": "sv;
      AppendString(record.shortPathHex, out);
    }
    *out += record.directory ? ", \"directory\": true, \"size\": "sv
                             : ", \"directory\": false, \"size\": "sv;
    AppendDecimal(record.size, out);
    *out += ", \"first_cluster\": "sv;
    AppendDecimal(record.firstCluster, out);
    *out += ", \"fragments\": "sv;
    AppendDecimal(record.runs.size(), out);
    *out += ", \"extents\": "sv;
    AppendPairs(record.runs, out, [](const ClusterRun& run) {
      return std::pair<std::uint64_t, std::uint64_t>(run.start, run.count);
    });
    *out += ", \"byte_ranges\": "sv;
    RangeCutter cutter(layout_, record);
    AppendPairs(record.runs, out, [&cutter](const ClusterRun& run) {
      const ByteRange range = cutter.Next(run);
      return std::pair<std::uint64_t, std::uint64_t>(range.offset, range.length);
    });
    *out += ", \"allocated\": "sv;
    AppendDecimal(AllocatedBytes(record, layout_.clusterBytes), out);
    *out += '}';
  }

  void EndFiles(bool anyFiles, std::string* out) const override {
    *out += anyFiles ? "\n  ],\n  \"errors\": ["sv : "],\n  \"errors\": ["sv;
  }

  void Error(const FilesError& error, bool first, std::string* out) const override {
    *out += first ? "\n    {\"message\": "sv : ",\n    {\"message\": "sv;
    AppendString(error.message, out);
    if (!error.path.empty()) {
      *out += ", \"path\": "sv;
      AppendString(error.path, out);
    }
    *out += '}';
  }

  void End(bool anyErrors, std::string* out) const override {
    *out += anyErrors ? "\n  ]\n}\n"sv : "]\n}\n"sv;
  }

 private:
  RangeLayout layout_;
};

}  // namespace

std::unique_ptr<FilesWriter> MakeFilesJsonWriter(const RangeLayout& layout) {
  return std::make_unique<JsonWriter>(layout);
}

}  // namespace fatextents::tool

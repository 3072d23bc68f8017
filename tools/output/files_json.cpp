// `fatextents files --json`: one document, written as the walk goes. No
// document object is built: each file object is put together as text once
// its record comes, on a line of its own, so that the output of a volume of
// millions of files costs a few records of memory.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "output/file_object.h"
#include "output/files_appender.h"
#include "output/files_writer.h"
#include "text/utf8.h"

namespace fatextents::tool {
namespace {

using namespace std::string_view_literals;

class JsonWriter final : public FilesWriter {
 public:
  explicit JsonWriter(const RangeLayout& layout) : layout_(layout) {}

  void Begin(const std::string& volume, const VolumeLocation& location,
             const std::string& fileSystem, OutputText* out) const override {
    *out += "{\n  \"volume\": "sv;
    AppendJsonString(volume, out);
    *out += ",\n  \"partition\": "sv;
    if (location.partition.has_value()) {
      AppendDecimal(*location.partition, out);
    } else {
      *out += "null"sv;
    }
    *out += ",\n  \"offset\": "sv;
    AppendDecimal(location.offset, out);
    *out += ",\n  \"fat_type\": "sv;
    AppendJsonString(fileSystem, out);
    *out += ",\n  \"files\": ["sv;
  }

  void File(const FileRecord& record, bool first, OutputText* out) const override {
    *out += first ? "\n    "sv : ",\n    "sv;
    AppendFileObject(record, layout_, out);
  }

  void EndFiles(bool anyFiles, OutputText* out) const override {
    *out += anyFiles ? "\n  ],\n  \"errors\": ["sv : "],\n  \"errors\": ["sv;
  }

  void Error(const FilesError& error, bool first, OutputText* out) const override {
    *out += first ? "\n    {\"message\": "sv : ",\n    {\"message\": "sv;
    AppendJsonString(error.message, out);
    if (!error.path.empty()) {
      *out += ", \"path\": "sv;
      AppendJsonString(error.path, out);
    }
    *out += '}';
  }

  void End(bool anyErrors, OutputText* out) const override {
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

// `fatextents files` as text: a block per file or directory, in the style of
// `runs`, every name escaped for the terminal.
#include <string_view>

#include "output/files_writer.h"

namespace fatextents::tool {
namespace {

using namespace std::string_view_literals;

class TextWriter final : public FilesWriter {
 public:
  explicit TextWriter(const RangeLayout& layout) : layout_(layout) {}

  void Begin(const std::string& /*volume*/, const VolumeLocation& /*location*/,
             std::string* /*out*/) const override {}

  void File(const FileRecord& record, bool /*first*/, std::string* out) const override {
    std::string& text = *out;
    text += record.textPath;
    text += "\n  short path     "sv;
    text += record.textShortPath;
    if (record.directory) {
      text += "\n  directory      "sv;
    } else {
      text += "\n  file           "sv;
      AppendDecimal(record.size, &text);
      text += " bytes, "sv;
    }
    AppendDecimal(AllocatedBytes(record, layout_.clusterBytes), &text);
    text += record.directory ? " bytes allocated\n  first cluster  "sv
                             : " allocated\n  first cluster  "sv;
    AppendDecimal(record.firstCluster, &text);
    text += "\n  fragments      "sv;
    AppendDecimal(record.runs.size(), &text);
    text += '\n';
    RangeCutter cutter(layout_, record);
    std::size_t k = 0;
    for (const ClusterRun& run : record.runs) {
      const ByteRange range = cutter.Next(run);
      // "  run 1    clusters 5-6 (2)  bytes offset 4096 length 1024"
      text += "  run "sv;
      const std::size_t at = text.size();
      AppendDecimal(++k, &text);
      const std::size_t digits = text.size() - at;
      text.append(digits < 4 ? 4 - digits : 0, ' ');
      text += " clusters "sv;
      AppendDecimal(run.start, &text);
      text += '-';
      AppendDecimal(std::uint64_t{run.start} + run.count - 1, &text);
      text += " ("sv;
      AppendDecimal(run.count, &text);
      text += ")  bytes offset "sv;
      AppendDecimal(range.offset, &text);
      text += " length "sv;
      AppendDecimal(range.length, &text);
      text += '\n';
    }
  }

  void EndFiles(bool /*anyFiles*/, std::string* /*out*/) const override {}
  void Error(const FilesError& /*error*/, bool /*first*/, std::string* /*out*/) const override {}
  void End(bool /*anyErrors*/, std::string* /*out*/) const override {}

 private:
  RangeLayout layout_;
};

}  // namespace

std::unique_ptr<FilesWriter> MakeFilesTextWriter(const RangeLayout& layout) {
  return std::make_unique<TextWriter>(layout);
}

}  // namespace fatextents::tool

// `fatextents files` as text: a block per file or directory, in the style of
// `runs`, every name escaped for the terminal.
#include <cinttypes>

#include "output/files_writer.h"
#include "output/output_stream.h"
#include "output/shown_path.h"
#include "output/text_format.h"

namespace fatextents::tool {
namespace {

class TextWriter final : public FilesWriter {
 public:
  explicit TextWriter(const RangeLayout& layout) : layout_(layout) {}

  void Begin(const std::string& /*volume*/, const VolumeLocation& /*location*/) override {}

  void File(const FileRecord& record) override {
    text_.clear();
    text_ += record.textPath;
    text_ += "\n  short path     ";
    text_ += TextShortPath(record.shortPath);
    const std::uint64_t allocated = AllocatedBytes(record, layout_.clusterBytes);
    if (record.directory) {
      text_ += Format("\n  directory      %" PRIu64 " bytes allocated\n", allocated);
    } else {
      text_ += Format("\n  file           %" PRIu32 " bytes, %" PRIu64 " allocated\n", record.size,
                      allocated);
    }
    text_ += Format("  first cluster  %" PRIu32 "\n  fragments      %zu\n", record.firstCluster,
                    record.runs.size());
    RangeCutter cutter(layout_, record);
    std::size_t k = 0;
    for (const ClusterRun& run : record.runs) {
      const ByteRange range = cutter.Next(run);
      text_ +=
          Format("  run %-4zu clusters %" PRIu32 "-%" PRIu32 " (%" PRIu32 ")  bytes offset %" PRIu64
                 " length %" PRIu64 "\n",
                 ++k, run.start, run.start + run.count - 1, run.count, range.offset, range.length);
    }
    StandardOutput().Write(text_);
  }

  void Error(const FilesError& /*error*/) override {}
  void End() override {}

 private:
  RangeLayout layout_;
  std::string text_;  // one block, its storage kept from one to the next
};

}  // namespace

std::unique_ptr<FilesWriter> MakeFilesTextWriter(const RangeLayout& layout) {
  return std::make_unique<TextWriter>(layout);
}

}  // namespace fatextents::tool

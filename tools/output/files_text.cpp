// `fatextents files` as text: a block per file or directory, in the style of
// `runs`, every name escaped for the terminal.
#include <string_view>

#include "output/files_writer.h"

namespace fatextents::tool {
namespace {

using namespace std::string_view_literals;

// The most bytes of a block besides its paths, and of a run's line.
constexpr std::size_t kBlockBytes = 128 + 3 * kDecimalBytes;
constexpr std::size_t kRunLineBytes = 64 + 6 * kDecimalBytes;

class TextWriter final : public FilesWriter {
 public:
  explicit TextWriter(const RangeLayout& layout) : layout_(layout) {}

  void Begin(const std::string& /*volume*/, const VolumeLocation& /*location*/,
             OutputText* /*out*/) const override {}

  void File(const FileRecord& record, bool /*first*/, OutputText* out) const override {
    {
      Appender put(out, kBlockBytes + record.textPath.size() + record.textShortPath.size());
      put.Put(record.textPath);
      put.Put("\n  short path     "sv);
      put.Put(record.textShortPath);
      if (record.directory) {
        put.Put("\n  directory      "sv);
      } else {
        put.Put("\n  file           "sv);
        put.Decimal(record.size);
        put.Put(record.size == 1 ? " byte, "sv : " bytes, "sv);
      }
      put.Decimal(AllocatedBytes(record, layout_.clusterBytes));
      put.Put(record.directory ? " bytes allocated\n  first cluster  "sv
                               : " allocated\n  first cluster  "sv);
      put.Decimal(record.firstCluster);
      put.Put("\n  fragments      "sv);
      put.Decimal(RunCount(record));
      put.Put('\n');
    }
    ByteRangeCutter cutter(layout_, record.directory, record.size);
    std::uint64_t k = 0;
    ForEachRunBlock(record, [&](std::span<const ClusterRun> runs) {
      for (const ClusterRun& run : runs) {
        ByteRange range;
        const bool data = cutter.Next(run, &range);
        // "  run 1    clusters 5-6 (2)  bytes offset 4096 length 1024"
        char number[kDecimalBytes];
        const std::size_t digits = static_cast<std::size_t>(PutDecimal(number, ++k) - number);
        Appender put(out, kRunLineBytes);
        put.Put("  run "sv);
        put.Put(std::string_view(number, digits));
        put.Put(std::string_view("    ", digits < 4 ? 4 - digits : 0));
        put.Put(" clusters "sv);
        put.Decimal(run.start);
        put.Put('-');
        put.Decimal(std::uint64_t{run.start} + run.count - 1);
        put.Put(" ("sv);
        put.Decimal(run.count);
        if (data) {
          put.Put(")  bytes offset "sv);
          put.Decimal(range.offset);
          put.Put(" length "sv);
          put.Decimal(range.length);
          put.Put('\n');
        } else {
          put.Put(")  past the size: no data\n"sv);
        }
      }
    });
  }

  void EndFiles(bool /*anyFiles*/, OutputText* /*out*/) const override {}
  void Error(const FilesError& /*error*/, bool /*first*/, OutputText* /*out*/) const override {}
  void End(bool /*anyErrors*/, OutputText* /*out*/) const override {}

 private:
  RangeLayout layout_;
};

}  // namespace

std::unique_ptr<FilesWriter> MakeFilesTextWriter(const RangeLayout& layout) {
  return std::make_unique<TextWriter>(layout);
}

}  // namespace fatextents::tool

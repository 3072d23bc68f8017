// `fatextents files` as text: a block per file or directory, in the style of
// `runs`, every name escaped for the terminal.
#include <cstring>
#include <string_view>

#include "output/entry_stamps_text.h"
#include "output/files_writer.h"

namespace fatextents::tool {
namespace {

using namespace std::string_view_literals;

// The room of the attributes' and times' lines (PutStamps); the most bytes
// of a block besides its paths, and of a run's line.
constexpr std::size_t kStampLinesBytes = 4 * (20 + kStampTextBytes);
// The bounds are counted by hand and Appender does not check them. Without the stamp lines, a
// deleted file's block has 126 bytes of fixed text and four numbers of up to 20 bytes, 206 in all:
// the 160 has slack for the fourth number. Recount when a label changes.
constexpr std::size_t kBlockBytes = 160 + 3 * kDecimalBytes + kStampLinesBytes;
constexpr std::size_t kRunLineBytes = 64 + 6 * kDecimalBytes;

// The attributes and times, a line each, put in place.
void PutStamps(Appender& put, const EntryStamps& stamps) {
  put.Put("\n  attributes     "sv);
  put.PutWith([&stamps](char* at) {
    static constexpr char kHex[] = "0123456789abcdef";
    at = PutAttributeLetters(at, stamps.attributes);
    // The high half of the byte picks the first digit and the low half the second, so 0x21 prints
    // as " (0x21)". The array has no terminating zero, so its sizeof is exactly the seven
    // characters copied.
    const char byte[] = {
        ' ', '(', '0', 'x', kHex[stamps.attributes >> 4], kHex[stamps.attributes & 15], ')'};
    std::memcpy(at, byte, sizeof byte);
    return at + sizeof byte;
  });
  const auto line = [&](std::string_view label, char* (*text)(char*, const EntryStamps&)) {
    put.Put(label);
    put.PutWith([&stamps, text](char* at) {
      char* const end = text(at, stamps);
      // A formatter that returns the position it was given wrote nothing, as the entry holds no
      // such time; the line then says "none" rather than end after its label.
      if (end != at) {
        return end;
      }
      constexpr std::string_view kNone = "none";
      std::memcpy(at, kNone.data(), kNone.size());
      return at + kNone.size();
    });
  };
  line("\n  modified       "sv, PutModified);
  line("\n  created        "sv, PutCreated);
  line("\n  accessed       "sv, PutAccessed);
}

// Keeps no state between calls: the run counter and the cutter are locals of File, so concurrent
// calls share just the layout, which none of them changes.
class TextWriter final : public FilesWriter {
 public:
  explicit TextWriter(const RangeLayout& layout) : layout_(layout) {}

  void Begin(const std::string& /*volume*/, const VolumeLocation& /*location*/,
             const std::string& /*fileSystem*/, OutputText* /*out*/) const override {}

  void File(const FileRecord& record, bool /*first*/, OutputText* out) const override {
    {
      // The braces around this part matter: the text counts as written when put is destroyed, and
      // the run lines below take their room from the same end of *out. Were put still alive, they
      // would overwrite the block.
      Appender put(out, kBlockBytes + record.textPath.size() + record.textShortPath.size());
      put.Put(record.textPath);
      put.Put("\n  short path     "sv);
      put.Put(record.textShortPath);
      if (record.deleted) {
        put.Put("\n  deleted        its entry is free"sv);
      }
      if (record.directory) {
        put.Put("\n  directory      "sv);
      } else {
        put.Put("\n  file           "sv);
        put.Decimal(record.size);
        put.Put(record.size == 1 ? " byte, "sv : " bytes, "sv);
      }
      put.Decimal(AllocatedBytes(record, layout_.clusterBytes));
      // A directory's line shows no size, so the unit comes here; a file's has already said it, as
      // in "1536 bytes, 4096 allocated".
      put.Put(record.directory ? " bytes allocated\n  first cluster  "sv
                               : " allocated\n  first cluster  "sv);
      put.Decimal(record.firstCluster);
      // Without stamps the four lines are left out altogether, unlike a single missing time.
      if (record.stamps != nullptr) {
        PutStamps(put, *record.stamps);
      }
      put.Put("\n  fragments      "sv);
      put.Decimal(RunCount(record));
      put.Put('\n');
    }
    // The cutter and k live outside the callback so that both carry on from one block of runs to
    // the next.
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
        // Pads the number to four columns: run 7 gets three spaces, run 123 one, run 1000 none.
        // The test comes first because the unsigned subtraction would wrap.
        put.Put(std::string_view("    ", digits < 4 ? 4 - digits : 0));
        put.Put(" clusters "sv);
        put.Decimal(run.start);
        put.Put('-');
        // The last cluster, inclusive: start 5 and count 2 give 6. Widened before adding, so that
        // the sum is taken in 64 bits.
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
    if (record.deleted) {
      PutContiguous(record, out);
    }
  }

  // "  would take    clusters 5-7 (3)  free now", a line a run.
  static void PutContiguous(const FileRecord& record, OutputText* out) {
    // Just the first run's state is stored; the others follow by alternation, so true with three
    // runs reads free, in use, free. Skipping or merging a run would flip the rest.
    bool isFree = record.contiguousFree;
    for (const ClusterRun& run : record.contiguous) {
      Appender put(out, kRunLineBytes);
      put.Put("  would take     clusters "sv);
      put.Decimal(run.start);
      put.Put('-');
      put.Decimal(std::uint64_t{run.start} + run.count - 1);
      put.Put(" ("sv);
      put.Decimal(run.count);
      put.Put(isFree ? ")  free now\n"sv : ")  in use now\n"sv);
      isFree = !isFree;
    }
    if (record.contiguousLeft != 0) {
      Appender put(out, kRunLineBytes);
      put.Put("  would take     "sv);
      put.Decimal(record.contiguousLeft);
      put.Put(" clusters more, not listed\n"sv);
    }
  }

  void EndFiles(bool /*anyFiles*/, OutputText* /*out*/) const override {}
  void Error(const FilesError& /*error*/, bool /*first*/, OutputText* /*out*/) const override {}
  void End(bool /*anyErrors*/, OutputText* /*out*/) const override {}

 private:
  // Held by value, so the writer does not depend on the lifetime of the layout it was made from.
  RangeLayout layout_;
};

}  // namespace

std::unique_ptr<FilesWriter> MakeFilesTextWriter(const RangeLayout& layout) {
  return std::make_unique<TextWriter>(layout);
}

}  // namespace fatextents::tool

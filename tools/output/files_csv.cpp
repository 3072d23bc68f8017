// `fatextents files --csv`: RFC 4180 CSV for spreadsheets and scripts, a row
// per run, written as the walk goes. Fields are valid UTF-8 without control
// characters (escaped as "\x1f"); one that holds a comma or a quote is
// quoted, its quotes doubled.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "output/entry_stamps_text.h"
#include "output/files_writer.h"
#include "text/escape.h"
#include "text/utf8.h"

namespace fatextents::tool {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kHeader =
    "path,short_path,directory,size,first_cluster,fragments,allocated,run,run_first_cluster,"
    "run_clusters,byte_offset,byte_length,name_hex,short_path_hex,attributes,attribute_byte,"
    "modified,created,accessed,deleted,run_free\r\n";

// The most bytes the numbers and commas of a row take besides its fields.
constexpr std::size_t kRowBytes = 12 * kDecimalBytes + 64 + 3 * kStampTextBytes;

// What a field's bytes hold, looked for eight bytes a step: bytes that are
// not printable ASCII (a top bit, a control character, DEL), and those that
// make the field quoted (a comma or a quote; the line breaks are controls,
// escaped). The top bit of a byte of zeroByte(word ^ c) is set where word
// holds c, a byte of its own with the top bit set matching none.
struct FieldScan {
  bool odd = false;     // a byte that is not printable ASCII
  bool quoted = false;  // a comma or a quote
};

FieldScan ScanField(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kTops = 0x8080808080808080u;
  const auto zeroByte = [](std::uint64_t v) { return (v - kOnes) & ~v & kTops; };
  std::uint64_t odd = 0;
  std::uint64_t quoted = 0;
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + at, sizeof word);
    odd |=
        (word & kTops) | ((word - 0x20 * kOnes) & ~word & kTops) | zeroByte(word ^ (0x7F * kOnes));
    quoted |= zeroByte(word ^ (',' * kOnes)) | zeroByte(word ^ ('"' * kOnes));
  }
  for (; at < text.size(); ++at) {
    const auto byte = static_cast<std::uint8_t>(text[at]);
    odd |= static_cast<std::uint64_t>(byte < 0x20 || byte >= 0x7F);
    quoted |= static_cast<std::uint64_t>(byte == ',' || byte == '"');
  }
  return {odd != 0, quoted != 0};
}

// text as its field holds it, and whether it is quoted: text itself when it
// is printable ASCII or valid UTF-8 without control characters, else a copy
// in *valid with U+FFFD for each byte that is not part of valid UTF-8 and
// the controls escaped (CsvText): no field holds a raw control byte.
std::string_view Valid(std::string_view text, std::string* valid, bool* quoted) {
  const FieldScan scan = ScanField(text);
  *quoted = scan.quoted;
  if (!scan.odd) {
    return text;
  }
  const bool valid8 = IsValidUtf8(text);
  *valid = CsvText(valid8 ? std::string(text) : ValidUtf8(text));
  return *valid;
}

// The most bytes PutField writes for text: every byte a quote, doubled, and
// the quotes around.
std::size_t FieldBytes(std::string_view text) { return 2 * text.size() + 2; }

void PutField(Appender& out, std::string_view text, bool quoted) {
  if (!quoted) {
    out.Put(text);
    return;
  }
  out.Put('"');
  for (std::size_t from = 0;;) {
    const std::size_t quote = text.find('"', from);
    out.Put(text.substr(from, quote - from));
    if (quote == std::string_view::npos) {
      break;
    }
    out.Put("\"\""sv);
    from = quote + 1;
  }
  out.Put('"');
}

// The room of StampFields.
constexpr std::size_t kStampFieldsBytes = 16 + 3 * kStampTextBytes;

// "-----A,32,2024-05-01T12:34:56,...,2024-05-01" at out: the attributes and
// each time, a time's field empty where the entry holds none; ",,,," for no
// entry (the FAT32 root). Returns the end. Put together once for all the
// rows of an entry.
char* StampFields(char* out, const EntryStamps* stamps) {
  if (stamps == nullptr) {
    constexpr std::string_view kNoFields = ",,,,";
    std::memcpy(out, kNoFields.data(), kNoFields.size());
    return out + kNoFields.size();
  }
  out = PutAttributeLetters(out, stamps->attributes);
  *out++ = ',';
  out = PutDecimal(out, stamps->attributes);
  *out++ = ',';
  out = PutModified(out, *stamps);
  *out++ = ',';
  out = PutCreated(out, *stamps);
  *out++ = ',';
  return PutAccessed(out, *stamps);
}

class CsvWriter final : public FilesWriter {
 public:
  explicit CsvWriter(const RangeLayout& layout) : layout_(layout) {}

  void Begin(const std::string& /*volume*/, const VolumeLocation& /*location*/,
             const std::string& /*fileSystem*/, OutputText* out) const override {
    *out += kHeader;
  }

  void File(const FileRecord& record, bool /*first*/, OutputText* out) const override {
    std::string validPath;
    std::string validShort;
    bool pathQuoted = false;
    bool shortQuoted = false;
    const std::string_view path = Valid(record.path, &validPath, &pathQuoted);
    const std::string_view shortPath = Valid(record.shortPath, &validShort, &shortQuoted);
    const std::size_t rowBytes = kRowBytes + FieldBytes(path) + FieldBytes(shortPath) +
                                 2 * (record.rawName.size() + record.rawShortPath.size());
    const std::uint64_t allocated = AllocatedBytes(record, layout_.clusterBytes);
    const std::uint64_t fragments = RunCount(record);
    // The fields every row of the entry repeats, up to the run's own.
    const auto head = [&](Appender& put) {
      PutField(put, path, pathQuoted);
      put.Put(',');
      PutField(put, shortPath, shortQuoted);
      put.Put(record.directory ? ",true,"sv : ",false,"sv);
      put.Decimal(record.size);
      put.Put(',');
      put.Decimal(record.firstCluster);
      put.Put(',');
      put.Decimal(fragments);
      put.Put(',');
      put.Decimal(allocated);
      put.Put(',');
    };
    char stampText[kStampFieldsBytes];
    const std::string_view stampFields(
        stampText, static_cast<std::size_t>(StampFields(stampText, record.stamps) - stampText));
    // The hex of the names, the attributes and times, and whether the run
    // is free (a deleted entry's; empty for the others' runs), last on each
    // row: none needs quotes.
    const auto tail = [&](Appender& put, std::string_view runFree) {
      put.Put(',');
      put.Hex(record.rawName);
      put.Put(',');
      put.Hex(record.rawShortPath);
      put.Put(',');
      put.Put(stampFields);
      put.Put(record.deleted ? ",true,"sv : ",false,"sv);
      put.Put(runFree);
      put.Put("\r\n"sv);
    };
    if (record.deleted && !record.contiguous.empty()) {
      // A row per run that a contiguous allocation would take, with no
      // bytes: the entry holds none of them.
      bool isFree = record.contiguousFree;
      for (std::size_t k = 0; k < record.contiguous.size(); ++k) {
        Appender put(out, rowBytes);
        head(put);
        put.Decimal(k + 1);
        put.Put(',');
        put.Decimal(record.contiguous[k].start);
        put.Put(',');
        put.Decimal(record.contiguous[k].count);
        put.Put(",,"sv);
        tail(put, isFree ? "true"sv : "false"sv);
        isFree = !isFree;
      }
      return;
    }
    if (fragments == 0) {
      Appender put(out, rowBytes);
      head(put);
      put.Put(",,,,"sv);
      tail(put, ""sv);
      return;
    }
    ByteRangeCutter cutter(layout_, record.directory, record.size);
    std::uint64_t k = 0;
    ForEachRunBlock(record, [&](std::span<const ClusterRun> runs) {
      for (const ClusterRun& run : runs) {
        ByteRange range;
        const bool data = cutter.Next(run, &range);
        Appender put(out, rowBytes);
        head(put);
        put.Decimal(++k);
        put.Put(',');
        put.Decimal(run.start);
        put.Put(',');
        put.Decimal(run.count);
        put.Put(',');
        // A run past the file's size holds no data: no range.
        if (data) {
          put.Decimal(range.offset);
          put.Put(',');
          put.Decimal(range.length);
        } else {
          put.Put(',');
        }
        tail(put, ""sv);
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

std::unique_ptr<FilesWriter> MakeFilesCsvWriter(const RangeLayout& layout) {
  return std::make_unique<CsvWriter>(layout);
}

}  // namespace fatextents::tool

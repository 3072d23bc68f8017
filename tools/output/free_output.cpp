// `fatextents free` as text, JSON and CSV.
#include "output/free_output.h"

#include <bit>
#include <cstring>
#include <string_view>

#include "output/json_output.h"
#include "output/output_stream.h"
#include "output/text_format.h"

namespace fatextents::tool {

namespace {

// Output is handed on in pieces of about this many bytes.
constexpr std::size_t kFlushBytes = std::size_t{64} << 10;

// The longest line, the JSON one, is under 150 bytes.
constexpr std::size_t kLineBytes = 192;

// Decimal digits of value.
std::size_t DigitCount(std::uint64_t value) {
  static constexpr std::uint64_t kTens[] = {1,
                                            10,
                                            100,
                                            1000,
                                            10000,
                                            100000,
                                            1000000,
                                            10000000,
                                            100000000,
                                            1000000000,
                                            10000000000,
                                            100000000000,
                                            1000000000000,
                                            10000000000000,
                                            100000000000000,
                                            1000000000000000,
                                            10000000000000000,
                                            100000000000000000,
                                            1000000000000000000,
                                            10000000000000000000u};
  // bit_width * log10(2), which is the count or one short of it.
  const auto guess = static_cast<std::size_t>(std::bit_width(value) * 1233 >> 12);
  return guess + (value >= kTens[guess] || value == 0 ? 1 : 0);
}

// The digits of value, the last just before end: two at a time from a
// table, as std::to_chars does, but with the count already known and no
// call.
void WriteDigits(char* end, std::uint64_t value) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  while (value >= 100) {
    const auto pair = static_cast<std::size_t>(value % 100) * 2;
    value /= 100;
    end -= 2;
    std::memcpy(end, kPairs + pair, 2);
  }
  if (value >= 10) {
    std::memcpy(end - 2, kPairs + value * 2, 2);
  } else {
    end[-1] = static_cast<char>('0' + value);
  }
}

// A line put together in place in the output's buffer. By hand rather than
// with printf, whose formatting was most of the command's time on a volume
// of ten thousand runs, and with pieces of sizes known when compiling, so
// that no call is made to copy them (bench: `free` against a read of the
// FAT).
class Line {
 public:
  explicit Line(char* at) : end_(at) {}
  template <std::size_t N>
  Line& Text(const char (&text)[N]) {
    std::memcpy(end_, text, N - 1);
    end_ += N - 1;
    return *this;
  }
  Line& Number(std::uint64_t value) {
    end_ += DigitCount(value);
    WriteDigits(end_, value);
    return *this;
  }
  // A number right-aligned in Width columns, or as it is when it is wider.
  template <std::size_t Width>
  Line& Padded(std::uint64_t value) {
    const std::size_t digits = DigitCount(value);
    if (digits >= Width) {
      return Number(value);
    }
    std::memset(end_, ' ', Width);
    end_ += Width;
    WriteDigits(end_, value);
    return *this;
  }
  char* end() const { return end_; }

 private:
  char* end_;
};

}  // namespace

FreeOutput::FreeOutput(FreeFormat format, const std::string& volume, const VolumeLocation& location,
                       const fatview::Geometry& layout, const std::string& fileSystem)
    : format_(format),
      volumeOffset_(location.offset),
      layout_(layout),
      buffer_(std::make_unique<char[]>(kFlushBytes + kLineBytes)) {
  std::string start;
  switch (format_) {
    case FreeFormat::kText:
      start = Format("%-5s %12s %12s %20s %20s\n", "kind", "start", "clusters", "offset", "length");
      break;
    case FreeFormat::kCsv:
      start = "kind,start_cluster,cluster_count,offset,length\n";
      break;
    case FreeFormat::kJson: {
      // The volume's keys as every document starts, then the runs.
      Json doc = VolumeDocument(volume, location);
      doc["fat_type"] = fileSystem;
      std::string head = DumpJson(doc);
      head.resize(head.rfind('}'));
      while (!head.empty() && (head.back() == '\n' || head.back() == ' ')) {
        head.pop_back();
      }
      start = head + Format(",\n  \"cluster_bytes\": %u,\n  \"runs\": [", layout.ClusterBytes());
      break;
    }
  }
  Append(start);
}

FreeOutput::~FreeOutput() = default;

void FreeOutput::Run(RunKind kind, const ClusterRun& run) {
  if (kind == RunKind::kFree) {
    freeClusters_ += run.count;
    ++freeRuns_;
  } else {
    badClusters_ += run.count;
  }
  const std::uint64_t offset = volumeOffset_ + layout_.ClusterOffset(run.start);
  const std::uint64_t length = std::uint64_t{run.count} * layout_.ClusterBytes();
  if (kFlushBytes + kLineBytes - used_ < kLineBytes) {
    Flush(true);
  }
  Line line(buffer_.get() + used_);
  switch (format_) {
    case FreeFormat::kText:
      (kind == RunKind::kFree ? line.Text("free ") : line.Text("bad  "))
          .Padded<13>(run.start)
          .Padded<13>(run.count)
          .Padded<21>(offset)
          .Padded<21>(length)
          .Text("\n");
      break;
    case FreeFormat::kCsv:
      (kind == RunKind::kFree ? line.Text("free") : line.Text("bad"))
          .Text(",")
          .Number(run.start)
          .Text(",")
          .Number(run.count)
          .Text(",")
          .Number(offset)
          .Text(",")
          .Number(length)
          .Text("\n");
      break;
    case FreeFormat::kJson:
      (first_ ? line.Text("\n    {\"kind\": \"") : line.Text(",\n    {\"kind\": \""));
      (kind == RunKind::kFree ? line.Text("free") : line.Text("bad"))
          .Text("\", \"start\": ")
          .Number(run.start)
          .Text(", \"cluster_count\": ")
          .Number(run.count)
          .Text(", \"offset\": ")
          .Number(offset)
          .Text(", \"length\": ")
          .Number(length)
          .Text("}");
      break;
  }
  used_ = static_cast<std::size_t>(line.end() - buffer_.get());
  first_ = false;
  Flush(false);
}

void FreeOutput::Finish() {
  const std::uint64_t freeBytes = freeClusters_ * layout_.ClusterBytes();
  const auto bytes = static_cast<unsigned long long>(freeBytes);
  switch (format_) {
    case FreeFormat::kText:
      Append(Format("%llu free clusters (%llu bytes) in %llu run%s, %llu bad cluster%s\n",
                    static_cast<unsigned long long>(freeClusters_), bytes,
                    static_cast<unsigned long long>(freeRuns_), freeRuns_ == 1 ? "" : "s",
                    static_cast<unsigned long long>(badClusters_), badClusters_ == 1 ? "" : "s"));
      break;
    case FreeFormat::kCsv:
      break;
    case FreeFormat::kJson:
      Append(Format(
          "%s],\n  \"free_cluster_count\": %llu,\n  \"free_bytes\": %llu,\n  \"free_run_count\": "
          "%llu,\n  \"bad_cluster_count\": %llu\n}\n",
          first_ ? "" : "\n  ", static_cast<unsigned long long>(freeClusters_), bytes,
          static_cast<unsigned long long>(freeRuns_),
          static_cast<unsigned long long>(badClusters_)));
      break;
  }
  Flush(true);
}

bool FreeOutput::Wanted() const { return StandardOutput().ok(); }

void FreeOutput::Append(std::string_view text) {
  if (kFlushBytes + kLineBytes - used_ < text.size()) {
    Flush(true);
    if (kFlushBytes + kLineBytes < text.size()) {
      StandardOutput().Write(text);
      return;
    }
  }
  std::memcpy(buffer_.get() + used_, text.data(), text.size());
  used_ += text.size();
}

void FreeOutput::Flush(bool always) {
  if (always || used_ >= kFlushBytes) {
    StandardOutput().Write(std::string_view(buffer_.get(), used_));
    used_ = 0;
  }
}

}  // namespace fatextents::tool

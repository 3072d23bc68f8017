// `fatextents free` as text, JSON and CSV.
#include "output/free_output.h"

#include <charconv>
#include <cstring>
#include <string_view>

#include "output/json_output.h"
#include "output/output_stream.h"
#include "output/text_format.h"

namespace fatextents::tool {

namespace {

// Output is handed on in pieces of about this many bytes.
constexpr std::size_t kFlushBytes = std::size_t{64} << 10;

const char* KindName(RunKind kind) { return kind == RunKind::kFree ? "free" : "bad"; }

// A line put together in place, then appended whole. By hand rather than
// with printf, whose formatting was most of the command's time on a volume
// of ten thousand runs (bench: `free` against a read of the FAT).
class Line {
 public:
  Line& Text(std::string_view text) {
    std::memcpy(end_, text.data(), text.size());
    end_ += text.size();
    return *this;
  }
  // A number, right-aligned in width columns (0: as it is).
  Line& Number(std::uint64_t value, std::size_t width = 0) {
    char digits[24];
    const auto last = std::to_chars(digits, digits + sizeof digits, value).ptr;
    const auto length = static_cast<std::size_t>(last - digits);
    if (width > length) {
      std::memset(end_, ' ', width - length);
      end_ += width - length;
    }
    std::memcpy(end_, digits, length);
    end_ += length;
    return *this;
  }
  void AppendTo(std::string* text) const {
    text->append(bytes_, static_cast<std::size_t>(end_ - bytes_));
  }

 private:
  char bytes_[192];  // the longest line, the JSON one, is under 150
  char* end_ = bytes_;
};

}  // namespace

FreeOutput::FreeOutput(FreeFormat format, const std::string& volume, const VolumeLocation& location,
                       const fatview::Geometry& layout, const std::string& fileSystem)
    : format_(format), volumeOffset_(location.offset), layout_(layout) {
  switch (format_) {
    case FreeFormat::kText:
      text_ = Format("%-5s %12s %12s %20s %20s\n", "kind", "start", "clusters", "offset", "length");
      break;
    case FreeFormat::kCsv:
      text_ = "kind,start_cluster,cluster_count,offset,length\n";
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
      text_ = head + Format(",\n  \"cluster_bytes\": %u,\n  \"runs\": [", layout.ClusterBytes());
      break;
    }
  }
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
  Line line;
  switch (format_) {
    case FreeFormat::kText:
      line.Text(kind == RunKind::kFree ? "free " : "bad  ")
          .Number(run.start, 13)
          .Number(run.count, 13)
          .Number(offset, 21)
          .Number(length, 21)
          .Text("\n");
      break;
    case FreeFormat::kCsv:
      line.Text(KindName(kind))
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
      line.Text(first_ ? "\n    {\"kind\": \"" : ",\n    {\"kind\": \"")
          .Text(KindName(kind))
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
  line.AppendTo(&text_);
  first_ = false;
  Flush(false);
}

void FreeOutput::Finish() {
  const std::uint64_t freeBytes = freeClusters_ * layout_.ClusterBytes();
  const auto bytes = static_cast<unsigned long long>(freeBytes);
  switch (format_) {
    case FreeFormat::kText:
      text_ += Format("%llu free clusters (%llu bytes) in %llu run%s, %llu bad cluster%s\n",
                      static_cast<unsigned long long>(freeClusters_), bytes,
                      static_cast<unsigned long long>(freeRuns_), freeRuns_ == 1 ? "" : "s",
                      static_cast<unsigned long long>(badClusters_), badClusters_ == 1 ? "" : "s");
      break;
    case FreeFormat::kCsv:
      break;
    case FreeFormat::kJson:
      text_ += Format(
          "%s],\n  \"free_cluster_count\": %llu,\n  \"free_bytes\": %llu,\n  \"free_run_count\": "
          "%llu,\n  \"bad_cluster_count\": %llu\n}\n",
          first_ ? "" : "\n  ", static_cast<unsigned long long>(freeClusters_), bytes,
          static_cast<unsigned long long>(freeRuns_),
          static_cast<unsigned long long>(badClusters_));
      break;
  }
  Flush(true);
}

bool FreeOutput::Wanted() const { return StandardOutput().ok(); }

void FreeOutput::Flush(bool always) {
  if (always || text_.size() >= kFlushBytes) {
    StandardOutput().Write(text_);
    text_.clear();
  }
}

}  // namespace fatextents::tool

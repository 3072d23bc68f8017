// The file object, put together as text: the one writer of it, for the
// documents of `runs`, `files` and `report` alike.
#include "output/file_object.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "output/entry_stamps_text.h"
#include "text/utf8.h"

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

// text when it is valid UTF-8, else a copy in *valid with U+FFFD for each
// byte that is not part of it.
std::string_view Valid(std::string_view text, std::string* valid) {
  if (IsAscii(text) || IsValidUtf8(text)) {
    return text;
  }
  *valid = ValidUtf8(text);
  return *valid;
}

// The most bytes PutString writes for valid UTF-8 text: "\u001f" for each
// byte, and the quotes.
std::size_t StringBytes(std::string_view text) { return 6 * text.size() + 2; }

// Puts valid UTF-8 text as a JSON string, with ", \ and the control
// characters escaped. Most names are plain ASCII and are copied in pieces
// between the bytes to escape.
void PutString(Appender& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.Put('"');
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
    out.Put(std::string_view(plain, static_cast<std::size_t>(at - plain)));
    plain = at + 1;
    switch (byte) {
      case '"':
        out.Put("\\\""sv);
        break;
      case '\\':
        out.Put("\\\\"sv);
        break;
      case '\n':
        out.Put("\\n"sv);
        break;
      case '\r':
        out.Put("\\r"sv);
        break;
      case '\t':
        out.Put("\\t"sv);
        break;
      default: {
        const char escape[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 15]};
        out.Put(std::string_view(escape, sizeof escape));
        break;
      }
    }
  }
  out.Put(std::string_view(plain, static_cast<std::size_t>(end - plain)));
  out.Put('"');
}

// Runs are put a block at a time, in room for a block.
constexpr std::size_t kRunsPerBlock = 256;
constexpr std::size_t kPairBytes = 2 * kDecimalBytes + 6;  // ", [a, b]"

// The pairs of a file's runs: [[a, b], [c, d]]; pair(run, &a, &b) gives
// a run's pair, or false for a run that has none.
template <typename Pair>
void AppendPairs(const FileRecord& record, OutputText* out, const Pair& pair) {
  *out += '[';
  bool any = false;
  ForEachRunBlock(record, [&](std::span<const ClusterRun> runs) {
    for (std::size_t from = 0; from < runs.size(); from += kRunsPerBlock) {
      const std::size_t to = std::min(runs.size(), from + kRunsPerBlock);
      Appender put(out, (to - from) * kPairBytes);
      for (std::size_t k = from; k < to; ++k) {
        std::uint64_t a = 0;
        std::uint64_t b = 0;
        if (!pair(runs[k], &a, &b)) {
          continue;
        }
        put.Put(any ? ", ["sv : "["sv);
        any = true;
        put.Decimal(a);
        put.Put(", "sv);
        put.Decimal(b);
        put.Put(']');
      }
    }
  });
  *out += ']';
}

// The room PutStamps takes.
constexpr std::size_t kStampsBytes = 100 + 3 * kStampTextBytes;

// ", "attributes": "-----A", "attribute_byte": 32, "modified": ...": each
// time a string, or null where the entry holds none, put in place.
void PutStamps(Appender& put, const EntryStamps& stamps) {
  put.Put(", \"attributes\": \""sv);
  put.PutWith([&stamps](char* at) { return PutAttributeLetters(at, stamps.attributes); });
  put.Put("\", \"attribute_byte\": "sv);
  put.Decimal(stamps.attributes);
  const auto time = [&](std::string_view key, char* (*text)(char*, const EntryStamps&)) {
    put.Put(key);
    put.PutWith([&stamps, text](char* at) {
      char* const quote = at;
      *at++ = '"';
      char* end = text(at, stamps);
      if (end == at) {
        constexpr std::string_view kNull = "null";
        std::memcpy(quote, kNull.data(), kNull.size());
        return quote + kNull.size();
      }
      *end++ = '"';
      return end;
    });
  };
  time(", \"modified\": "sv, PutModified);
  time(", \"created\": "sv, PutCreated);
  time(", \"accessed\": "sv, PutAccessed);
}

// ", "contiguous": [{"start": 5, "cluster_count": 3, "free": true}, ...]"
void AppendContiguous(const FileRecord& record, OutputText* out) {
  *out += ", \"contiguous\": ["sv;
  bool isFree = record.contiguousFree;
  bool any = false;
  for (const ClusterRun& run : record.contiguous) {
    Appender put(out, 64 + 2 * kDecimalBytes);
    put.Put(any ? ", {\"start\": "sv : "{\"start\": "sv);
    any = true;
    put.Decimal(run.start);
    put.Put(", \"cluster_count\": "sv);
    put.Decimal(run.count);
    put.Put(isFree ? ", \"free\": true}"sv : ", \"free\": false}"sv);
    isFree = !isFree;
  }
  *out += ']';
  if (record.contiguousLeft != 0) {
    *out += ", \"contiguous_left\": "sv;
    AppendDecimal(record.contiguousLeft, out);
  }
}

}  // namespace

void AppendJsonString(std::string_view text, OutputText* out) {
  std::string valid;
  text = Valid(text, &valid);
  Appender put(out, StringBytes(text));
  PutString(put, text);
}

void AppendFileObject(const FileRecord& record, const RangeLayout& layout, OutputText* out) {
  std::string validPath;
  std::string validShort;
  const std::string_view path = Valid(record.path, &validPath);
  const std::string_view shortPath = Valid(record.shortPath, &validShort);
  {
    // The keys and numbers take under 300 bytes; the hex is plain digits.
    Appender put(out, 300 + kStampsBytes + StringBytes(path) + StringBytes(shortPath) +
                          2 * (record.rawName.size() + record.rawShortPath.size()));
    put.Put("{\"path\": "sv);
    PutString(put, path);
    if (!record.rawName.empty()) {
      put.Put(", \"name_hex\": \""sv);
      put.Hex(record.rawName);
      put.Put('"');
    }
    put.Put(", \"short_path\": "sv);
    PutString(put, shortPath);
    if (!record.rawShortPath.empty()) {
      put.Put(", \"short_path_hex\": \""sv);
      put.Hex(record.rawShortPath);
      put.Put('"');
    }
    if (record.deleted) {
      put.Put(", \"deleted\": true"sv);
    }
    put.Put(record.directory ? ", \"directory\": true, \"size\": "sv
                             : ", \"directory\": false, \"size\": "sv);
    put.Decimal(record.size);
    put.Put(", \"first_cluster\": "sv);
    put.Decimal(record.firstCluster);
    if (record.stamps != nullptr) {
      PutStamps(put, *record.stamps);
    }
    put.Put(", \"fragments\": "sv);
    put.Decimal(RunCount(record));
    put.Put(", \"extents\": "sv);
  }
  AppendPairs(record, out, [](const ClusterRun& run, std::uint64_t* a, std::uint64_t* b) {
    *a = run.start;
    *b = run.count;
    return true;
  });
  *out += ", \"byte_ranges\": "sv;
  ByteRangeCutter cutter(layout, record.directory, record.size);
  AppendPairs(record, out, [&cutter](const ClusterRun& run, std::uint64_t* a, std::uint64_t* b) {
    ByteRange range;
    if (!cutter.Next(run, &range)) {
      return false;
    }
    *a = range.offset;
    *b = range.length;
    return true;
  });
  {
    Appender put(out, 20 + kDecimalBytes);
    put.Put(", \"allocated\": "sv);
    put.Decimal(AllocatedBytes(record, layout.clusterBytes));
  }
  if (record.deleted) {
    AppendContiguous(record, out);
  }
  *out += '}';
}

}  // namespace fatextents::tool

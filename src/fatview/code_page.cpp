// OEM code pages built from the system's converter, one byte at a time, and
// kept for the life of the process.
#include "fatview/code_page.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "fatview/name_folding.h"
#include "ondisk/byte_order.h"

namespace fatextents::fatview {
namespace {

constexpr std::uint32_t kReplacement = 0xFFFD;

// A converter from one code page to UTF-32LE, closed when it goes.
class Converter {
 public:
  explicit Converter(const std::string& name) : cd_(iconv_open("UTF-32LE", name.c_str())) {}
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  ~Converter() {
    if (ok()) {
      iconv_close(cd_);
    }
  }
  // iconv_open's failure is the descriptor (iconv_t)-1.
  bool ok() const {
    return cd_ != reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)
  }

  // The one code point that the byte converts to, or U+FFFD when it converts
  // to none (an unassigned byte, the lead byte of a multi-byte page) or to
  // more than one. *incomplete tells a lead byte: a byte that asks for more.
  std::uint32_t Convert(std::uint8_t byte, bool* incomplete = nullptr) {
    const char in[1] = {static_cast<char>(byte)};
    return ConvertBytes(in, sizeof in, incomplete);
  }

  // The one code point that a lead byte and a trail byte convert to, or
  // U+FFFD.
  std::uint32_t Convert(std::uint8_t lead, std::uint8_t trail) {
    const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    return ConvertBytes(in, sizeof in, nullptr);
  }

 private:
  std::uint32_t ConvertBytes(const char* bytes, std::size_t count, bool* incomplete) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // a fresh shift state
    char in[2] = {};
    std::memcpy(in, bytes, count);
    std::uint8_t out[8] = {};
    char* pIn = in;
    std::size_t inLeft = count;
    char* pOut = reinterpret_cast<char*>(out);
    std::size_t outLeft = sizeof out;
    const std::size_t result = iconv(cd_, &pIn, &inLeft, &pOut, &outLeft);
    if (incomplete != nullptr) {
      *incomplete = result == static_cast<std::size_t>(-1) && errno == EINVAL;
    }
    if (result == static_cast<std::size_t>(-1) || inLeft != 0 || sizeof out - outLeft != 4) {
      return kReplacement;
    }
    return LoadLe32(out);
  }

  iconv_t cd_;
};

// The double-byte pages are known to the system by their Windows numbers
// ("CP932"); "IBM932" there is another mapping of the same name.
bool IsDoubleBytePage(unsigned number) {
  return number == 932 || number == 936 || number == 949 || number == 950;
}

}  // namespace

bool CodePage::Build(unsigned number, Table* table) {
  const std::string digits = std::to_string(number);
  const bool cpFirst = IsDoubleBytePage(number);
  Converter first((cpFirst ? "CP" : "IBM") + digits);
  Converter second(first.ok() ? std::string() : (cpFirst ? "IBM" : "CP") + digits);
  Converter& converter = first.ok() ? first : second;
  if (!converter.ok()) {
    return false;
  }
  // The short-path service splits paths on ASCII separators and matches
  // ASCII letters byte by byte, and every OEM page keeps ASCII's printable
  // characters where ASCII has them; a page that does not is no OEM page.
  for (std::uint32_t b = 0x20; b < 0x7F; ++b) {
    if (converter.Convert(static_cast<std::uint8_t>(b)) != b) {
      return false;
    }
  }
  table->reverseCount = 0;
  bool anyLead = false;
  for (std::uint32_t b = 0x80; b < 0x100; ++b) {
    bool incomplete = false;
    const std::uint32_t codePoint = converter.Convert(static_cast<std::uint8_t>(b), &incomplete);
    table->decode[b - 0x80] = codePoint;
    table->lead[b - 0x80] = incomplete;
    anyLead = anyLead || incomplete;
    if (codePoint != kReplacement && codePoint >= 0x80) {
      table->reverse[table->reverseCount++] = {codePoint, static_cast<std::uint8_t>(b)};
    }
  }
  if (anyLead) {
    // Trail bytes lie from 0x40 up in every double-byte page.
    table->pairs.assign(std::size_t{128} * 256, kReplacement);
    for (std::uint32_t lead = 0x80; lead < 0x100; ++lead) {
      if (!table->lead[lead - 0x80]) {
        continue;
      }
      for (std::uint32_t trail = 0x40; trail < 0xFF; ++trail) {
        table->pairs[(lead - 0x80) * 256 + trail] =
            converter.Convert(static_cast<std::uint8_t>(lead), static_cast<std::uint8_t>(trail));
      }
    }
  }
  // Stable: of two bytes with one code point, the lower comes first.
  std::stable_sort(table->reverse.begin(), table->reverse.begin() + table->reverseCount,
                   [](const Reverse& a, const Reverse& b) { return a.codePoint < b.codePoint; });
  return true;
}

const CodePage::Table* CodePage::Shared(unsigned number) {
  static std::mutex mutex;
  // Kept for the life of the process; nullptr for a page that cannot be
  // built.
  static std::map<unsigned, std::unique_ptr<Table>> built;
  const std::lock_guard<std::mutex> lock(mutex);
  auto it = built.find(number);
  if (it == built.end()) {
    auto table = std::make_unique<Table>();
    if (!Build(number, table.get())) {
      table.reset();
    }
    it = built.emplace(number, std::move(table)).first;
  }
  return it->second.get();
}

const CodePage::Table& CodePage::Built() const {
  const Table* table = table_.load(std::memory_order_acquire);
  if (table == nullptr) {
    static const Table kNone = [] {
      Table none;
      none.decode.fill(kReplacement);
      return none;
    }();
    table = number_ != 0 ? Shared(number_) : nullptr;
    if (table == nullptr) {
      table = &kNone;
    }
    table_.store(table, std::memory_order_release);
  }
  return *table;
}

bool CodePage::Load(unsigned number, CodePage* out) {
  const Table* table = Shared(number);
  if (table == nullptr) {
    return false;
  }
  out->number_ = number;
  out->table_.store(table, std::memory_order_release);
  return true;
}

CodePage CodePage::Deferred(unsigned number) {
  CodePage page;
  page.number_ = number;
  return page;
}

bool CodePage::Encode(std::uint32_t codePoint, std::uint8_t* byte) const {
  if (codePoint < 0x80) {
    *byte = static_cast<std::uint8_t>(codePoint);
    return true;
  }
  const Table& table = Built();
  const Reverse* end = table.reverse.data() + table.reverseCount;
  const Reverse* it = std::lower_bound(
      table.reverse.data(), end, codePoint,
      [](const Reverse& entry, std::uint32_t value) { return entry.codePoint < value; });
  if (it == end || it->codePoint != codePoint) {
    return false;
  }
  *byte = it->byte;
  return true;
}

std::uint32_t CodePage::DecodeAt(std::string_view oem, std::size_t& pos) const {
  const auto byte = static_cast<std::uint8_t>(oem[pos++]);
  if (byte < 0x80) {
    return byte;
  }
  const Table& table = Built();
  if (table.pairs.empty() || !table.lead[byte - 0x80]) {
    return table.decode[byte - 0x80];
  }
  if (pos == oem.size()) {
    return kReplacement;  // the trail byte is missing
  }
  const auto trail = static_cast<std::uint8_t>(oem[pos++]);
  return table.pairs[(std::size_t{byte} - 0x80) * 256 + trail];
}

std::string CodePage::DecodeToUtf8(std::string_view oem) const {
  std::string text;
  text.reserve(oem.size() * 3);
  for (std::size_t pos = 0; pos < oem.size();) {
    char utf8[4];
    const char* end = PutUtf8(utf8, DecodeAt(oem, pos));
    text.append(utf8, static_cast<std::size_t>(end - utf8));
  }
  return text;
}

}  // namespace fatextents::fatview

// OEM code pages built from the system's converter, one byte at a time, and
// kept for the life of the process.
#include "fatview/code_page.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "fatview/build_lock.h"
#include "fatview/name_folding.h"
#include "fatview/oem_bytes.h"

namespace fatextents::fatview {
namespace {

constexpr std::uint32_t kReplacement = kOemReplacement;

}  // namespace

bool CodePage::Build(unsigned number, Table* table) {
  OemBytes bytes;
  if (!DecodeOemBytes(number, &bytes)) {
    return false;
  }
  // The short-path service splits paths on ASCII separators and matches
  // ASCII letters byte by byte, and every OEM page keeps ASCII's printable
  // characters where ASCII has them; a page that does not is no OEM page.
  for (std::uint32_t b = 0x20; b < 0x7F; ++b) {
    if (bytes.single[b] != b) {
      return false;
    }
  }
  table->reverseCount = 0;
  for (std::uint32_t b = 0x80; b < 0x100; ++b) {
    const std::uint32_t codePoint = bytes.single[b];
    table->decode[b - 0x80] = codePoint;
    table->lead[b - 0x80] = bytes.lead[b];
    if (codePoint != kReplacement && codePoint >= 0x80) {
      table->reverse[table->reverseCount++] = {codePoint, static_cast<std::uint8_t>(b)};
    }
  }
  if (!bytes.pairs.empty()) {
    // The pairs of the lead bytes from 0x80 up: below it every byte stands
    // alone.
    table->pairs.assign(bytes.pairs.begin() + std::size_t{0x80} * 256, bytes.pairs.end());
  }
  // Stable: of two bytes with one code point, the lower comes first.
  std::stable_sort(table->reverse.begin(), table->reverse.begin() + table->reverseCount,
                   [](const Reverse& a, const Reverse& b) { return a.codePoint < b.codePoint; });
  return true;
}

const CodePage::Table* CodePage::Shared(unsigned number) {
  static std::atomic_flag building;
  // Kept for the life of the process; nullptr for a page that cannot be
  // built.
  static std::map<unsigned, std::unique_ptr<Table>> built;
  const BuildLock lock(building);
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

// OEM code pages built from the system's converter, one byte at a time, and
// kept for the life of the process.
#include "fatview/code_page.h"

#include <iconv.h>

#include <algorithm>
#include <map>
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
  // more than one.
  std::uint32_t Convert(std::uint8_t byte) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // a fresh shift state
    char in[1] = {static_cast<char>(byte)};
    std::uint8_t out[8] = {};
    char* pIn = in;
    std::size_t inLeft = sizeof in;
    char* pOut = reinterpret_cast<char*>(out);
    std::size_t outLeft = sizeof out;
    if (iconv(cd_, &pIn, &inLeft, &pOut, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0 ||
        sizeof out - outLeft != 4) {
      return kReplacement;
    }
    return LoadLe32(out);
  }

 private:
  iconv_t cd_;
};

}  // namespace

bool CodePage::Build(unsigned number, CodePage* page) {
  const std::string digits = std::to_string(number);
  Converter ibm("IBM" + digits);
  Converter cp(ibm.ok() ? std::string() : "CP" + digits);
  Converter& converter = ibm.ok() ? ibm : cp;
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
  page->number_ = number;
  page->reverseCount_ = 0;
  for (std::uint32_t b = 0; b < 0x80; ++b) {
    page->decode_[b] = b;
  }
  for (std::uint32_t b = 0x80; b < 0x100; ++b) {
    const std::uint32_t codePoint = converter.Convert(static_cast<std::uint8_t>(b));
    page->decode_[b] = codePoint;
    if (codePoint != kReplacement && codePoint >= 0x80) {
      page->reverse_[page->reverseCount_++] = {codePoint, static_cast<std::uint8_t>(b)};
    }
  }
  // Stable: of two bytes with one code point, the lower comes first.
  std::stable_sort(page->reverse_.begin(), page->reverse_.begin() + page->reverseCount_,
                   [](const Reverse& a, const Reverse& b) { return a.codePoint < b.codePoint; });
  return true;
}

bool CodePage::Load(unsigned number, CodePage* out) {
  static std::mutex mutex;
  static std::map<unsigned, CodePage> built;  // a page that cannot be built has number 0
  const std::lock_guard<std::mutex> lock(mutex);
  auto it = built.find(number);
  if (it == built.end()) {
    CodePage page;
    if (!Build(number, &page)) {
      page = CodePage();
    }
    it = built.emplace(number, page).first;
  }
  if (it->second.number_ == 0) {
    return false;
  }
  *out = it->second;
  return true;
}

bool CodePage::Encode(std::uint32_t codePoint, std::uint8_t* byte) const {
  if (codePoint < 0x80) {
    *byte = static_cast<std::uint8_t>(codePoint);
    return true;
  }
  const Reverse* end = reverse_.data() + reverseCount_;
  const Reverse* it = std::lower_bound(
      reverse_.data(), end, codePoint,
      [](const Reverse& entry, std::uint32_t value) { return entry.codePoint < value; });
  if (it == end || it->codePoint != codePoint) {
    return false;
  }
  *byte = it->byte;
  return true;
}

std::string CodePage::DecodeToUtf8(std::string_view oem) const {
  std::string text;
  text.reserve(oem.size() * 3);
  for (const char c : oem) {
    char utf8[4];
    const char* end = PutUtf8(utf8, Decode(static_cast<std::uint8_t>(c)));
    text.append(utf8, static_cast<std::size_t>(end - utf8));
  }
  return text;
}

}  // namespace fatextents::fatview

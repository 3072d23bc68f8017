// OEM code pages from glibc's iconv, known to it as "IBM<n>" or "CP<n>".
#include "fatview/oem_bytes.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "ondisk/byte_order.h"

namespace fatextents::fatview {
namespace {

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

  // The one code point that count bytes (one or two) convert to, or U+FFFD
  // when they convert to none (an unassigned byte, a lead byte alone) or to
  // more than one. *incomplete tells a lead byte: one that asks for more.
  std::uint32_t Convert(const char* bytes, std::size_t count, bool* incomplete) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // a fresh shift state
    char in[2] = {};
    std::memcpy(in, bytes, count);
    std::uint8_t out[8] = {};
    char* pIn = in;
    std::size_t inLeft = count;
    char* pOut = reinterpret_cast<char*>(out);
    std::size_t outLeft = sizeof out;
    const std::size_t result = iconv(cd_, &pIn, &inLeft, &pOut, &outLeft);
    *incomplete = result == static_cast<std::size_t>(-1) && errno == EINVAL;
    if (result == static_cast<std::size_t>(-1) || inLeft != 0 || sizeof out - outLeft != 4) {
      return kOemReplacement;
    }
    return LoadLe32(out);
  }

 private:
  iconv_t cd_;
};

// The double-byte pages are known to glibc by their Windows numbers
// ("CP932"); "IBM932" there is another mapping of the same number.
bool IsDoubleBytePage(unsigned number) {
  return number == 932 || number == 936 || number == 949 || number == 950;
}

}  // namespace

bool DecodeOemBytes(unsigned number, OemBytes* bytes) {
  const std::string digits = std::to_string(number);
  const bool cpFirst = IsDoubleBytePage(number);
  Converter first((cpFirst ? "CP" : "IBM") + digits);
  Converter second(first.ok() ? std::string() : (cpFirst ? "IBM" : "CP") + digits);
  Converter& converter = first.ok() ? first : second;
  if (!converter.ok()) {
    return false;
  }
  bool anyLead = false;
  for (std::uint32_t b = 0; b < 256; ++b) {
    const char in = static_cast<char>(b);
    bool incomplete = false;
    bytes->single[b] = converter.Convert(&in, 1, &incomplete);
    bytes->lead[b] = incomplete;
    anyLead = anyLead || incomplete;
  }
  bytes->pairs.clear();
  if (anyLead) {
    // Trail bytes lie from 0x40 up in every double-byte page.
    bytes->pairs.assign(std::size_t{256} * 256, kOemReplacement);
    for (std::uint32_t lead = 0; lead < 256; ++lead) {
      if (!bytes->lead[lead]) {
        continue;
      }
      for (std::uint32_t trail = 0x40; trail < 0xFF; ++trail) {
        const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        bool incomplete = false;
        bytes->pairs[lead * 256 + trail] = converter.Convert(in, 2, &incomplete);
      }
    }
  }
  return true;
}

}  // namespace fatextents::fatview

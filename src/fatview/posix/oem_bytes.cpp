// OEM code pages from glibc's iconv, known to it as "IBM<n>" or "CP<n>".
#include "fatview/oem_bytes.h"

#include <iconv.h>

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
      return kOemReplacement;
    }
    return LoadLe32(out);
  }

 private:
  iconv_t cd_;
};

}  // namespace

bool DecodeOemBytes(unsigned number, std::array<std::uint32_t, 256>* codePoints) {
  const std::string digits = std::to_string(number);
  Converter ibm("IBM" + digits);
  Converter cp(ibm.ok() ? std::string() : "CP" + digits);
  Converter& converter = ibm.ok() ? ibm : cp;
  if (!converter.ok()) {
    return false;
  }
  for (std::uint32_t b = 0; b < 256; ++b) {
    (*codePoints)[b] = converter.Convert(static_cast<std::uint8_t>(b));
  }
  return true;
}

}  // namespace fatextents::fatview

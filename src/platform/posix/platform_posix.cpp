// The platform table on POSIX systems. There are no drive letters: the device
// path "\\.\X:" that the library opens is looked up among the host's
// bindings (drive_bindings.h). Volumes are only ever opened for reading
// (volume_io.h).
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "ondisk/double_byte.h"
#include "ondisk/short_name.h"
#include "platform/platform.h"
#include "platform/posix/last_error.h"
#include "platform/posix/page_blocks.h"
#include "platform/posix/short_name_code_page.h"
#include "platform/posix/short_path_service.h"
#include "platform/posix/volume_io.h"

namespace fatextents {
namespace {

// The short-path service answers in the bytes of the process's code page for
// 8.3 names.
bool PosixIsLeadByte(unsigned char byte) {
  fatview::CodePage page;
  return byte >= 0x80 && ShortNameCodePage(&page) && page.IsLeadByte(byte);
}

// Short names on the volume are bytes of an OEM code page: only a to z have
// a case that is certain, and the trail byte of a double-byte character is
// no letter whatever its value.
void PosixUpperCase(char* text) {
  while (*text != '\0') {
    const std::size_t bytes = ondisk::CharacterBytes(text, PosixIsLeadByte);
    if (bytes == 1) {
      *text = static_cast<char>(AsciiUpper(static_cast<unsigned char>(*text)));
    }
    text += bytes;
  }
}

// The short-path service answers in the bytes the volume's entries hold,
// which are already in its OEM code page.
void PosixConvertToOem(char* /*text*/) {}

}  // namespace

const PlatformOps& NativePlatform() {
  static const PlatformOps ops = {
      .OpenVolume = PosixOpenVolume,
      .CloseVolume = PosixCloseVolume,
      .SeekVolume = PosixSeekVolume,
      .ReadVolume = PosixReadVolume,
      .GetShortPath = PosixGetShortPath,
      .UpperCase = PosixUpperCase,
      .ConvertToOem = PosixConvertToOem,
      .AllocPages = PosixAllocPages,
      .FreePages = PosixFreePages,
      .AllocList = AllocListWithNew,
      .FreeList = FreeListWithDelete,
      .LastError = PosixLastError,
      .IsLeadByte = PosixIsLeadByte,
  };
  return ops;
}

}  // namespace fatextents

// The table of drive-letter bindings and BindDriveLetter, which fills it.
#include "platform/posix/drive_bindings.h"

#include <fcntl.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "fatextents.h"

namespace fatextents {
namespace {

// What each drive letter stands for; an empty string is no binding.
std::array<std::string, 256>& Bindings() {
  static std::array<std::string, 256> bindings;
  return bindings;
}

unsigned char LetterIndex(char letter) {
  return static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(letter)));
}

}  // namespace

const std::string* BindingOfLetter(char letter) {
  const std::string& binding = Bindings()[LetterIndex(letter)];
  return binding.empty() ? nullptr : &binding;
}

const std::string* BindingOfDevicePath(const char* devicePath) {
  if (std::strlen(devicePath) != 6 || std::strncmp(devicePath, "\\\\.\\", 4) != 0 ||
      devicePath[5] != ':') {
    return nullptr;
  }
  return BindingOfLetter(devicePath[4]);
}

int OpenBindingReadOnly(const std::string& binding) {
  int fd = -1;
  do {
    fd = ::open(binding.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace fatextents

extern "C" FATEXTENTS_API int BindDriveLetter(char driveLetter, const char* devicePath) {
  const unsigned char index = fatextents::LetterIndex(driveLetter);
  if (index == 0) {
    return 0;
  }
  if (devicePath == nullptr) {
    fatextents::Bindings()[index].clear();
    return 1;
  }
  if (devicePath[0] == '\0') {
    return 0;
  }
  try {
    fatextents::Bindings()[index] = devicePath;
  } catch (...) {  // no memory for the path
    return 0;
  }
  return 1;
}

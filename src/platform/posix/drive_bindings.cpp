// The table of drive-letter bindings, and BindDriveLetter and
// BindDriveLetterRange, which fill it.
#include "platform/posix/drive_bindings.h"

#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>

#include "fatextents.h"
#include "platform/posix/read_only_open.h"

namespace fatextents {
namespace {

// What each drive letter stands for (an empty path is no binding), and the
// descriptor the short-path service keeps open on it (-1: none yet). The
// kept descriptors are closed when their letter is bound again and when the
// process ends.
struct BindingTable {
  std::array<DriveBinding, 256> bindings;
  std::array<int, 256> keptFds;
  std::mutex mutex;  // guards keptFds

  BindingTable() { keptFds.fill(-1); }
  ~BindingTable() {
    for (const int fd : keptFds) {
      if (fd >= 0) {
        ::close(fd);
      }
    }
  }
  BindingTable(const BindingTable&) = delete;
  BindingTable& operator=(const BindingTable&) = delete;

  void CloseKept(unsigned char index) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (keptFds[index] >= 0) {
      ::close(keptFds[index]);
      keptFds[index] = -1;
    }
  }
};

BindingTable& Table() {
  static BindingTable table;
  return table;
}

std::array<DriveBinding, 256>& Bindings() { return Table().bindings; }

unsigned char LetterIndex(char letter) {
  return static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(letter)));
}

}  // namespace

const DriveBinding* BindingOfLetter(char letter) {
  const DriveBinding& binding = Bindings()[LetterIndex(letter)];
  return binding.path.empty() ? nullptr : &binding;
}

const DriveBinding* BindingOfDevicePath(const char* devicePath) {
  if (std::strlen(devicePath) != 6 || std::strncmp(devicePath, "\\\\.\\", 4) != 0 ||
      devicePath[5] != ':') {
    return nullptr;
  }
  return BindingOfLetter(devicePath[4]);
}

int OpenBindingReadOnly(const DriveBinding& binding) {
  return OpenForReading(binding.path.c_str());
}

int KeptReadOnlyDescriptor(char letter) {
  BindingTable& table = Table();
  const unsigned char index = LetterIndex(letter);
  const std::lock_guard<std::mutex> lock(table.mutex);
  if (table.bindings[index].path.empty()) {
    errno = ENOENT;
    return -1;
  }
  if (table.keptFds[index] < 0) {
    table.keptFds[index] = OpenBindingReadOnly(table.bindings[index]);
  }
  return table.keptFds[index];
}

}  // namespace fatextents

extern "C" FATEXTENTS_API int BindDriveLetterRange(char driveLetter, const char* devicePath,
                                                   uint64_t offset, uint64_t length) {
  const unsigned char index = fatextents::LetterIndex(driveLetter);
  if (index == 0) {
    return 0;
  }
  if (devicePath == nullptr) {
    fatextents::Table().CloseKept(index);
    fatextents::Bindings()[index] = fatextents::DriveBinding{};
    return 1;
  }
  // Every byte of the window must have a file offset that off_t can hold.
  constexpr std::uint64_t kMaxOffset = INT64_MAX;
  if (devicePath[0] == '\0' || offset > kMaxOffset || length > kMaxOffset - offset) {
    return 0;
  }
  try {
    fatextents::DriveBinding binding{devicePath, {offset, length}};
    fatextents::Table().CloseKept(index);
    fatextents::Bindings()[index] = std::move(binding);
  } catch (...) {  // no memory for the path
    return 0;
  }
  return 1;
}

extern "C" FATEXTENTS_API int BindDriveLetter(char driveLetter, const char* devicePath) {
  return BindDriveLetterRange(driveLetter, devicePath, 0, 0);
}

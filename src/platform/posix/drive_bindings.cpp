// The table of drive-letter bindings, and BindDriveLetter and
// BindDriveLetterRange, which fill it.
#include "platform/posix/drive_bindings.h"

#include <sys/stat.h>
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

bool IsDriveLetter(char letter) {
  return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
}

// False for a path that exists and is neither a regular file nor a block
// device.
bool MayHoldVolume(const char* path) {
  struct stat st {};
  if (::stat(path, &st) != 0) {
    return true;
  }
  return S_ISREG(st.st_mode) || S_ISBLK(st.st_mode);
}

}  // namespace

const DriveBinding* BindingOfLetter(char letter) {
  if (!IsDriveLetter(letter)) {
    return nullptr;
  }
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
  return OpenVolumeForReading(binding.path.c_str());
}

void DropKeptDescriptor(char letter) {
  if (IsDriveLetter(letter)) {
    Table().CloseKept(LetterIndex(letter));
  }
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
  // Drive letters are A to Z; "\\.\1:" or "\\.\@:" name no drive.
  if (!fatextents::IsDriveLetter(driveLetter)) {
    return 0;
  }
  const unsigned char index = fatextents::LetterIndex(driveLetter);
  // The letter loses what it stood for first: a binding that is refused
  // leaves it unbound, never bound to the file before, which the host meant
  // to replace.
  fatextents::Table().CloseKept(index);
  fatextents::Bindings()[index] = fatextents::DriveBinding{};
  if (devicePath == nullptr) {
    return 1;
  }
  // Every byte of the window must have a file offset that off_t can hold.
  constexpr std::uint64_t kMaxOffset = INT64_MAX;
  if (devicePath[0] == '\0' || offset > kMaxOffset || length > kMaxOffset - offset) {
    return 0;
  }
  // A FIFO or a socket would block the opening for ever, and a character
  // device (a terminal, /dev/zero) is no disk. A path that does not exist
  // yet may be bound; the opening then fails.
  if (!fatextents::MayHoldVolume(devicePath)) {
    return 0;
  }
  try {
    fatextents::Bindings()[index] = fatextents::DriveBinding{devicePath, {offset, length}};
  } catch (...) {  // no memory for the path
    return 0;
  }
  return 1;
}

extern "C" FATEXTENTS_API int BindDriveLetter(char driveLetter, const char* devicePath) {
  return BindDriveLetterRange(driveLetter, devicePath, 0, 0);
}

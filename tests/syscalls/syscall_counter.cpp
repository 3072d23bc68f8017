// The counting wrappers: each counts a call and hands it to the next
// definition (the sanitizer's, or the C library's).
#include "syscall_counter.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstddef>

namespace fatextents::testing {
namespace {

std::atomic<int> g_watched{-1};
std::atomic<int> g_reads{0};
std::atomic<int> g_preads{0};
std::atomic<int> g_seeks{0};
std::atomic<int> g_opens{0};
std::atomic<int> g_closes{0};
std::atomic<int> g_maps{0};
std::atomic<int> g_unmaps{0};
// Read-side calls per descriptor, for the low descriptors a test uses.
std::array<std::atomic<int>, 64> g_perDescriptor{};

bool Watched(int fd) {
  const int watched = g_watched.load();
  return watched == kEveryDescriptor || (fd >= 0 && fd == watched);
}

void CountReadSide(int fd, std::atomic<int>& counter) {
  if (Watched(fd)) {
    ++counter;
    if (fd >= 0 && static_cast<std::size_t>(fd) < g_perDescriptor.size()) {
      ++g_perDescriptor[static_cast<std::size_t>(fd)];
    }
  }
}

// Calls that belong to no one descriptor count only when every call does.
void CountOther(std::atomic<int>& counter) {
  if (g_watched.load() == kEveryDescriptor) {
    ++counter;
  }
}

template <typename Function>
Function* Next(const char* name) {
  return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

void CountSyscallsOn(int fd) {
  g_watched = -1;
  for (std::atomic<int>* counter :
       {&g_reads, &g_preads, &g_seeks, &g_opens, &g_closes, &g_maps, &g_unmaps}) {
    *counter = 0;
  }
  for (std::atomic<int>& counter : g_perDescriptor) {
    counter = 0;
  }
  g_watched = fd;
}

SyscallCounts CountedSyscalls() {
  return {g_reads.load(),  g_preads.load(), g_seeks.load(), g_opens.load(),
          g_closes.load(), g_maps.load(),   g_unmaps.load()};
}

int ReadSideCallsOn(int fd) {
  return fd >= 0 && static_cast<std::size_t>(fd) < g_perDescriptor.size()
             ? g_perDescriptor[static_cast<std::size_t>(fd)].load()
             : 0;
}

}  // namespace fatextents::testing

using fatextents::testing::CountOther;
using fatextents::testing::CountReadSide;
using fatextents::testing::g_closes;
using fatextents::testing::g_maps;
using fatextents::testing::g_opens;
using fatextents::testing::g_preads;
using fatextents::testing::g_reads;
using fatextents::testing::g_seeks;
using fatextents::testing::g_unmaps;
using fatextents::testing::Next;

extern "C" {

ssize_t read(int fd, void* buffer, size_t count) {
  static auto* next = Next<ssize_t(int, void*, size_t)>("read");
  CountReadSide(fd, g_reads);
  return next(fd, buffer, count);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  static auto* next = Next<ssize_t(int, void*, size_t, off_t)>("pread");
  CountReadSide(fd, g_preads);
  return next(fd, buffer, count, offset);
}

ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
  static auto* next = Next<ssize_t(int, void*, size_t, off_t)>("pread64");
  CountReadSide(fd, g_preads);
  return next(fd, buffer, count, offset);
}

off_t lseek(int fd, off_t offset, int whence) {
  static auto* next = Next<off_t(int, off_t, int)>("lseek");
  CountReadSide(fd, g_seeks);
  return next(fd, offset, whence);
}

off_t lseek64(int fd, off_t offset, int whence) {
  static auto* next = Next<off_t(int, off_t, int)>("lseek64");
  CountReadSide(fd, g_seeks);
  return next(fd, offset, whence);
}

// The mode argument is there only when the flags create a file.
int open(const char* path, int flags, ...) {
  static auto* next = Next<int(const char*, int, ...)>("open");
  mode_t mode = 0;
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  CountOther(g_opens);
  return next(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  static auto* next = Next<int(const char*, int, ...)>("open64");
  mode_t mode = 0;
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  CountOther(g_opens);
  return next(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
  static auto* next = Next<int(int, const char*, int, ...)>("openat");
  mode_t mode = 0;
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  CountOther(g_opens);
  return next(dirfd, path, flags, mode);
}

int close(int fd) {
  static auto* next = Next<int(int)>("close");
  CountOther(g_closes);
  return next(fd);
}

void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  static auto* next = Next<void*(void*, size_t, int, int, int, off_t)>("mmap");
  CountOther(g_maps);
  return next(address, length, protection, flags, fd, offset);
}

void* mmap64(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  static auto* next = Next<void*(void*, size_t, int, int, int, off_t)>("mmap64");
  CountOther(g_maps);
  return next(address, length, protection, flags, fd, offset);
}

int munmap(void* address, size_t length) {
  static auto* next = Next<int(void*, size_t)>("munmap");
  CountOther(g_unmaps);
  return next(address, length);
}

}  // extern "C"

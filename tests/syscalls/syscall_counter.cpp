// The counting wrappers: each counts a call on the watched descriptor and
// hands it to the next definition (the sanitizer's, or the C library's).
#include "syscall_counter.h"

#include <dlfcn.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>

namespace fatextents::testing {
namespace {

std::atomic<int> g_watched{-1};
std::atomic<int> g_reads{0};
std::atomic<int> g_preads{0};
std::atomic<int> g_seeks{0};

void Count(int fd, std::atomic<int>& counter) {
  if (fd >= 0 && fd == g_watched.load()) {
    ++counter;
  }
}

template <typename Function>
Function* Next(const char* name) {
  return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

void CountSyscallsOn(int fd) {
  g_reads = 0;
  g_preads = 0;
  g_seeks = 0;
  g_watched = fd;
}

SyscallCounts CountedSyscalls() { return {g_reads.load(), g_preads.load(), g_seeks.load()}; }

}  // namespace fatextents::testing

using fatextents::testing::Count;
using fatextents::testing::g_preads;
using fatextents::testing::g_reads;
using fatextents::testing::g_seeks;
using fatextents::testing::Next;

extern "C" {

ssize_t read(int fd, void* buffer, size_t count) {
  static auto* next = Next<ssize_t(int, void*, size_t)>("read");
  Count(fd, g_reads);
  return next(fd, buffer, count);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  static auto* next = Next<ssize_t(int, void*, size_t, off_t)>("pread");
  Count(fd, g_preads);
  return next(fd, buffer, count, offset);
}

ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
  static auto* next = Next<ssize_t(int, void*, size_t, off_t)>("pread64");
  Count(fd, g_preads);
  return next(fd, buffer, count, offset);
}

off_t lseek(int fd, off_t offset, int whence) {
  static auto* next = Next<off_t(int, off_t, int)>("lseek");
  Count(fd, g_seeks);
  return next(fd, offset, whence);
}

off_t lseek64(int fd, off_t offset, int whence) {
  static auto* next = Next<off_t(int, off_t, int)>("lseek64");
  Count(fd, g_seeks);
  return next(fd, offset, whence);
}

}  // extern "C"

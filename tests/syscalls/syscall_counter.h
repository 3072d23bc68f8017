// Counts the system calls that this program makes through the C library:
// the read side (read, pread, lseek and their 64-bit names) on one file
// descriptor, or those on every descriptor together with the opening and
// closing of descriptors (open, openat, close) and of mappings (mmap,
// munmap). The program defines those functions itself, in front of the C
// library's, so every call from the library's code linked into it passes
// through the count. Calls the C library makes inside itself (its allocator
// taking memory, say) are not seen.
#pragma once

namespace fatextents::testing {

struct SyscallCounts {
  int reads = 0;
  int preads = 0;
  int seeks = 0;
  int opens = 0;
  int closes = 0;
  int maps = 0;
  int unmaps = 0;
  int Total() const { return reads + preads + seeks + opens + closes + maps + unmaps; }
};

// Stands for every descriptor in CountSyscallsOn.
inline constexpr int kEveryDescriptor = -2;

// Counts the calls on fd from now on, from zero: the read side on fd alone,
// or, for kEveryDescriptor, every call counted here; -1 stops counting.
void CountSyscallsOn(int fd);
SyscallCounts CountedSyscalls();

// The read-side calls on one descriptor since counting began, when counting
// every descriptor.
int ReadSideCallsOn(int fd);

}  // namespace fatextents::testing

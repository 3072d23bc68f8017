// Counts the read-side system calls (read, pread, lseek and their 64-bit
// names) that this program makes on one file descriptor. The program
// defines those functions itself, in front of the C library's, so every call
// from the library's code linked into it passes through the count.
#pragma once

namespace fatextents::testing {

struct SyscallCounts {
  int reads = 0;
  int preads = 0;
  int seeks = 0;
  int Total() const { return reads + preads + seeks; }
};

// Counts the calls on fd from now on, from zero; -1 stops counting.
void CountSyscallsOn(int fd);
SyscallCounts CountedSyscalls();

}  // namespace fatextents::testing

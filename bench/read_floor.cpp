// The floor under `fatextents report` run as a process: a program that only
// reads a volume's first FAT into fresh memory and every directory's runs of
// consecutive clusters once, one pread a run, into page-aligned buffers, and
// exits. What to read comes from a file that fatextents_walk_floor wrote (its
// third argument), so that this program finds nothing itself; timed from
// outside, like the report, by bench/compare_tools.py.
//
// Usage: fatextents_read_floor IMAGE PLAN [--huge-pages | --misaligned]
//   --huge-pages   the FAT into memory taken as the report takes its FAT
//                  array (huge pages where the system allows), rather than
//                  ordinary pages
//   --misaligned   every buffer 16 bytes past a page boundary, where malloc
//                  puts large blocks: the kernel's copy out of the page cache
//                  is several times slower there, so this floor is higher
//
// PLAN: little-endian 64-bit words: FAT offset, FAT bytes, root region offset,
// root region bytes (0 on FAT32), largest run's bytes, count, then count
// (offset, bytes) pairs, one per run of consecutive directory clusters.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "model/cluster_array.h"
#include "read_fully.h"

namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kMallocOffset = 16;  // where glibc's malloc puts a large block

// bytes of fresh memory at a page boundary, or `offset` bytes past one.
std::uint8_t* TakeBuffer(std::uint64_t bytes, std::size_t offset) {
  void* p = nullptr;
  if (posix_memalign(&p, kPage, bytes + offset) != 0) {
    return nullptr;
  }
  return static_cast<std::uint8_t*>(p) + offset;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    (void)std::fputs("usage: fatextents_read_floor IMAGE PLAN [--huge-pages | --misaligned]\n",
                     stderr);
    return 2;
  }
  const bool hugePages = argc > 3 && std::strcmp(argv[3], "--huge-pages") == 0;
  const std::size_t offset =
      argc > 3 && std::strcmp(argv[3], "--misaligned") == 0 ? kMallocOffset : 0;
  const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  const int plan = ::open(argv[2], O_RDONLY | O_CLOEXEC);
  if (fd < 0 || plan < 0) {
    (void)std::fputs("fatextents_read_floor: cannot open the image or the plan\n", stderr);
    return 2;
  }
  std::uint64_t head[6] = {};
  if (::read(plan, head, sizeof head) != static_cast<ssize_t>(sizeof head)) {
    return 2;
  }
  const std::uint64_t fatOffset = head[0];
  const std::uint64_t fatBytes = head[1];
  const std::uint64_t rootOffset = head[2];
  const std::uint64_t rootBytes = head[3];
  const std::uint64_t largestRun = head[4];
  std::vector<std::uint64_t> runs(head[5] * 2);
  const auto planBytes = static_cast<ssize_t>(runs.size() * sizeof(std::uint64_t));
  if (::read(plan, runs.data(), static_cast<std::size_t>(planBytes)) != planBytes) {
    return 2;
  }
  ::close(plan);

  std::uint8_t* fat = hugePages
                          ? static_cast<std::uint8_t*>(fatextents::tool::TakeZeroPages(fatBytes))
                          : TakeBuffer(fatBytes, offset);
  bool ok = fat != nullptr && fatextents::bench::ReadFully(fd, fatOffset, fat, fatBytes);
  std::uint8_t* block = TakeBuffer(rootBytes > largestRun ? rootBytes : largestRun, offset);
  ok = ok && block != nullptr;
  if (rootBytes != 0) {
    ok = ok && fatextents::bench::ReadFully(fd, rootOffset, block, rootBytes);
  }
  for (std::size_t i = 0; ok && i < runs.size(); i += 2) {
    ok = fatextents::bench::ReadFully(fd, runs[i], block, runs[i + 1]);
  }
  if (hugePages && fat != nullptr) {
    fatextents::tool::ReleaseZeroPages(fat, fatBytes);
  } else if (fat != nullptr) {
    std::free(fat - offset);
  }
  if (block != nullptr) {
    std::free(block - offset);
  }
  ::close(fd);
  if (!ok) {
    (void)std::fputs("fatextents_read_floor: short read\n", stderr);
    return 1;
  }
  return 0;
}

// The floor under `fatextents report` run as a process: a program that only
// reads a volume's first FAT into fresh memory and every directory cluster
// once, with plain preads, and exits. What to read comes from a file that
// fatextents_walk_floor wrote (its third argument), so that this program
// finds nothing itself; timed from outside, like the report, by
// bench/compare_tools.py.
//
// Usage: fatextents_read_floor IMAGE PLAN [--huge-pages]
//   --huge-pages   the FAT into memory taken as the report takes its FAT
//                  array (huge pages where the system allows), rather than
//                  from the ordinary allocator
//
// PLAN: little-endian 64-bit words: FAT offset, FAT bytes, cluster bytes,
// root region offset, root region bytes (0 on FAT32), count, then count
// cluster offsets.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "model/cluster_array.h"
#include "read_fully.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    (void)std::fputs("usage: fatextents_read_floor IMAGE PLAN [--huge-pages]\n", stderr);
    return 2;
  }
  const bool hugePages = argc > 3 && std::strcmp(argv[3], "--huge-pages") == 0;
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
  const std::uint64_t clusterBytes = head[2];
  const std::uint64_t rootOffset = head[3];
  const std::uint64_t rootBytes = head[4];
  std::vector<std::uint64_t> offsets(head[5]);
  const auto planBytes = static_cast<ssize_t>(offsets.size() * sizeof(std::uint64_t));
  if (::read(plan, offsets.data(), static_cast<std::size_t>(planBytes)) != planBytes) {
    return 2;
  }
  ::close(plan);

  std::uint8_t* fat = nullptr;
  std::unique_ptr<std::uint8_t[]> ordinary;
  if (hugePages) {
    fat = static_cast<std::uint8_t*>(fatextents::tool::TakeZeroPages(fatBytes));
  } else {
    ordinary.reset(new std::uint8_t[fatBytes]);  // not filled: the read fills it
    fat = ordinary.get();
  }
  bool ok = fat != nullptr && fatextents::bench::ReadFully(fd, fatOffset, fat, fatBytes);
  std::vector<std::uint8_t> block(rootBytes > clusterBytes ? rootBytes : clusterBytes);
  if (rootBytes != 0) {
    ok = ok && fatextents::bench::ReadFully(fd, rootOffset, block.data(), rootBytes);
  }
  for (const std::uint64_t offset : offsets) {
    ok = ok && fatextents::bench::ReadFully(fd, offset, block.data(), clusterBytes);
  }
  if (hugePages && fat != nullptr) {
    fatextents::tool::ReleaseZeroPages(fat, fatBytes);
  }
  ::close(fd);
  if (!ok) {
    (void)std::fputs("fatextents_read_floor: short read\n", stderr);
    return 1;
  }
  return 0;
}

// A command's largest state left to the end of the process.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace fatextents::tool {

// Keeps object, never to be destroyed: for a command whose end is the
// process's end, the state it built (a model of every file, the FAT array,
// the chains), so that the kernel takes that memory back with the process
// at once instead of the command giving it back first, a block and a
// mapping at a time (docs/performance.md, the report's state). What
// is kept stays reachable, as memory in use, to the end.
template <class T>
void KeepToProcessEnd(T&& object) {
  // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): never deleted, on purpose
  static auto* const kept = new std::vector<std::shared_ptr<void>>();
  kept->push_back(std::make_shared<std::decay_t<T>>(std::forward<T>(object)));
}

}  // namespace fatextents::tool

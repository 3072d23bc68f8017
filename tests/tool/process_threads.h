// The threads of the test process, as the system counts them.
#pragma once

#include <cstddef>
#include <filesystem>

namespace fatextents::tool {

inline std::size_t ThreadsOfThisProcess() {
  std::size_t threads = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    ++threads;
  }
  return threads;
}

}  // namespace fatextents::tool

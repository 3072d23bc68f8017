// The output room: everything the commands show, and nothing of what they
// find out: text (this header), the JSON documents (json_output.h), the
// cluster map's cells (cluster_map.h) and their SVG (svg_writer.h), and the
// progress bar of a long walk (progress.h). This header: printf-style
// formatting into a std::string, for the text output.
#pragma once

#include <cstdio>
#include <string>

#include "output/output_stream.h"

namespace fatextents::tool {

// The formats are literals at every call, but reach snprintf as a parameter:
// clang calls that insecure when there are no args.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"

// The text that snprintf makes of format and args; empty when it fails.
template <typename... Args>
std::string Format(const char* format, Args... args) {
  const int length = std::snprintf(nullptr, 0, format, args...);
  if (length <= 0) {
    return {};
  }
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  if (std::snprintf(text.data(), text.size(), format, args...) != length) {
    return {};
  }
  text.resize(static_cast<std::size_t>(length));
  return text;
}

#pragma GCC diagnostic pop

// Format, written to standard output.
template <typename... Args>
void Print(const char* format, Args... args) {
  StandardOutput().Write(Format(format, args...));
}

}  // namespace fatextents::tool

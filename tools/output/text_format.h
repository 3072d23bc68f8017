// printf-style formatting into a std::string, for the tool's text output.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "output/output_stream.h"

namespace fatextents::tool {

// The text that vsnprintf makes of format and args; empty when it fails.
// args is left unused (the caller still owns it and ends it).
inline std::string FormatList(const char* format, std::va_list args) {
  std::va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length <= 0) {
    return {};
  }
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  if (std::vsnprintf(text.data(), text.size(), format, args) != length) {
    return {};
  }
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// The format attribute has the compiler check every call's arguments against
// its literal format, as it does for printf itself; it takes a C variadic
// function, where a parameter pack would leave the calls unchecked.
// NOLINTNEXTLINE(cert-dcl50-cpp)
__attribute__((format(printf, 1, 2))) inline std::string Format(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string text = FormatList(format, args);
  va_end(args);
  return text;
}

// Format, written to standard output.
// NOLINTNEXTLINE(cert-dcl50-cpp): as Format
__attribute__((format(printf, 1, 2))) inline void Print(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  StandardOutput().Write(FormatList(format, args));
  va_end(args);
}

}  // namespace fatextents::tool

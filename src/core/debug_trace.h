// The trace hook. Every operation reports its steps here in one of six
// shapes; with no sink installed the events go nowhere.
#pragma once

#include <cstdint>

#include "fatextents.h"

namespace fatextents::DebugTrace {

// Sends every later event to sink, with context passed through; null turns
// tracing off (SetDebugTraceSink, exported).
void SetSink(FATEXTENTS_TRACE_SINK sink, void* context);

// Entry event: the operation's name, first thing on entry.
void Entry(const char* name);
// Exit event: just before a return.
void Exit();
// Status line: a code (0 a failed step, 1 information, or a system error),
// then a text.
void Status(std::int64_t code, const char* text);
// Error report: a text and a code (the system's last error, or -1).
void Error(const char* text, std::int64_t code);
// Plain text.
void Text(const char* text);
// Formatted text: a format holding one %s, and the string for it.
void Formatted(const char* format, const char* argument);

}  // namespace fatextents::DebugTrace

// Delivers trace events to the host's sink, if it installed one.
#include "core/debug_trace.h"

#include <cstdio>

#include "fatextents.h"

namespace fatextents::DebugTrace {
namespace {

FATEXTENTS_TRACE_SINK g_sink = nullptr;
void* g_context = nullptr;

void Deliver(FATEXTENTS_TRACE_SHAPE shape, std::int64_t code, const char* text) {
  if (g_sink == nullptr) {
    return;
  }
  FATEXTENTS_TRACE_EVENT event{};
  event.Shape = shape;
  // System error codes are 32-bit words; -1 and the status codes fit as well.
  event.Code = static_cast<std::int32_t>(static_cast<std::uint32_t>(code));
  event.Text = text != nullptr ? text : "";
  g_sink(&event, g_context);
}

}  // namespace

void SetSink(FATEXTENTS_TRACE_SINK sink, void* context) {
  g_sink = sink;
  g_context = context;
}

void Entry(const char* name) { Deliver(FATEXTENTS_TRACE_ENTRY, 0, name); }
void Exit() { Deliver(FATEXTENTS_TRACE_EXIT, 0, ""); }
void Status(std::int64_t code, const char* text) { Deliver(FATEXTENTS_TRACE_STATUS, code, text); }
void Error(const char* text, std::int64_t code) { Deliver(FATEXTENTS_TRACE_ERROR, code, text); }
void Text(const char* text) { Deliver(FATEXTENTS_TRACE_TEXT, 0, text); }

void Formatted(const char* format, const char* argument) {
  if (g_sink == nullptr) {
    return;
  }
  char text[512];
  // The format is always one of the library's own, with a single %s.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // A longer text is cut short; the event is still delivered.
  (void)std::snprintf(text, sizeof text, format, argument);
#pragma GCC diagnostic pop
  Deliver(FATEXTENTS_TRACE_FORMATTED, 0, text);
}

}  // namespace fatextents::DebugTrace

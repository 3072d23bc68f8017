// SetDebugTraceSink: the host's receiver of trace events.
#include "core/debug_trace.h"
#include "fatextents.h"

extern "C" FATEXTENTS_API void SetDebugTraceSink(FATEXTENTS_TRACE_SINK sink, void* context) {
  fatextents::DebugTrace::SetSink(sink, context);
}

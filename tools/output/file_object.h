// The JSON file object of `runs`, `files` and `report`, written as text by
// one routine: path, name_hex (when the last name did not decode whole),
// short_path, short_path_hex (when its bytes did not), directory, size,
// first_cluster, fragments, extents, byte_ranges (ByteRangeCutter) and
// allocated, on one line. Every string valid UTF-8, whatever the bytes.
#pragma once

#include <string_view>

#include "model/file_record.h"
#include "output/file_facts.h"
#include "output/files_appender.h"

namespace fatextents::tool {

// Appends the file object of record on a volume laid out as layout.
void AppendFileObject(const FileRecord& record, const RangeLayout& layout, OutputText* out);

// Appends text as a JSON string: valid UTF-8 (U+FFFD for each byte that is
// not), with ", \ and the control characters escaped.
void AppendJsonString(std::string_view text, OutputText* out);

}  // namespace fatextents::tool

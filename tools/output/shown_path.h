// Paths as the text output shows them: each name escaped on its own
// (escape.h), so that a "/" or "\" inside a name cannot pass for a deeper
// path.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "model/volume_model.h"

namespace fatextents::tool {

// "/DCIM/Long Name.jpg"; "/odd\x2fname/x\x1b[31m.txt" for names that hold a
// "/" and an escape sequence.
std::string TextPath(const VolumeModel& model, std::size_t node);

// The same path as JSON and CSV hold it: each name as AppendPlainName has
// it, so that "/odd\x2fname" is one name and "/odd/name" two.
std::string PlainPath(const VolumeModel& model, std::size_t node);

// A short path in the library's form ("C:\DCIM\PICTUR~1.JPG", UTF-8) as the
// text output shows it: each name between the "\" escaped on its own.
std::string TextShortPath(std::string_view shortPath);

// A walk error as one line of text (WalkErrorText), its path shown as
// TextPath shows it and its message escaped.
std::string TextWalkError(const VolumeModel& model, const WalkError& error);

}  // namespace fatextents::tool

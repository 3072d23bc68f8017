// Case-insensitive matching of host path components against directory
// entries: long names by code point with a simple upper-case folding, short
// names byte by byte with only a to z folded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fatview/dir_entry.h"

namespace fatextents::fatview {

// Upper case of a code point for long-name comparison: ASCII, Latin-1 and
// Latin Extended-A by their simple one-to-one mappings; every other code
// point is compared as it is (Greek, Cyrillic and the rest are not folded).
std::uint32_t FoldUpper(std::uint32_t c);

// The code point of UTF-8 text at pos (below text.size()), pos moved past
// it. A byte that does not start a well-formed sequence stands for itself as
// U+DC80..U+DCFF, a value no decoded long name holds (lone surrogates decode
// to U+FFFD), so bad input never matches by accident.
std::uint32_t NextCodePoint(std::string_view text, std::size_t& pos);

// Writes cp (at most U+10FFFF) as UTF-8 at out, which has room for 4 bytes;
// returns the end.
char* PutUtf8(char* out, std::uint32_t cp);

// Case-insensitive match of one host path component (UTF-8) against an entry:
// by its long name or by its short name.
bool NameMatches(const DirEntry& entry, const std::string& component);

}  // namespace fatextents::fatview

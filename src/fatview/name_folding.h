// Case-insensitive matching of host path components against directory
// entries: long names by code point with a simple upper-case folding, short
// names byte by byte with only a to z folded, or through the volume's OEM
// code page by code point as long names are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fatview/code_page.h"
#include "fatview/dir_entry.h"
#include "fatview/volume.h"

namespace fatextents::fatview {

// Upper case of a code point for name comparison: ASCII, Latin-1, Latin
// Extended-A, basic Greek and basic Cyrillic by their simple one-to-one
// mappings; every other code point is compared as it is.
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
// by its long name, or by its short name, byte for byte (a component in the
// volume's own bytes) or, with a code page, as the characters its bytes
// stand for in that page ("RÉSUMÉ.TXT" or "résumé.txt" typed for the CP850
// bytes "R\x90SUM\x90.TXT").
bool NameMatches(const DirEntry& entry, const std::string& component,
                 const CodePage* codePage = nullptr);

// For a listing that looks for one component: turns away, before they are
// decoded, the entries whose first characters already tell that NameMatches
// would turn them away, by their long name, by the bytes of their short name
// and through the code page alike.
class ComponentFilter final : public EntryFilter {
 public:
  // component: not empty. The code page (null: none) must outlive the filter.
  ComponentFilter(std::string_view component, const CodePage* codePage);
  bool MayMatch(const std::uint8_t* entry, std::uint32_t longNameStart) const override;

 private:
  std::uint8_t firstByte_;
  std::uint32_t firstFolded_;  // the component's first code point, folded
  const CodePage* codePage_;
};

}  // namespace fatextents::fatview

// Escaping names for the terminal and for XML.
#include "text/escape.h"

#include <cstdint>
#include <cstdio>

#include "fatview/name_folding.h"
#include "text/utf8.h"

namespace fatextents::tool {
namespace {

// Characters that a terminal acts on or that change how the text around them
// is laid out.
bool IsShownEscaped(std::uint32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFFFE ||
         cp == 0xFFFF;
}

void AppendEscape(const char* format, std::uint32_t value, std::string* out) {
  char escape[16];
  (void)std::snprintf(escape, sizeof escape, format, static_cast<unsigned>(value));
  *out += escape;
}

// Appends text to *out with TerminalText's escapes, and "\" and "/" escaped
// too when name is true.
void AppendTerminal(std::string_view text, bool name, std::string* out) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    const std::uint32_t cp = fatview::NextCodePoint(text, at);
    if (IsStrayByte(cp)) {
      // The decoder reports a stray 0xE9 as U+DCE9; taking off the base 0xDC00 gives the byte
      // back, shown as "\xe9".
      AppendEscape("\\x%02x", cp - kStrayByteBase, out);
    } else if (cp < 0x20 || cp == 0x7F || (name && (cp == '/' || cp == '\\'))) {
      AppendEscape("\\x%02x", cp, out);
    } else if (IsShownEscaped(cp)) {
      // Controls below 0x20 and DEL took the branch above, so what comes here is U+0080 or higher
      // and at most U+FFFF, which four digits hold.
      AppendEscape("\\u%04x", cp, out);
    } else {
      // The decoder moved at past the character, so its original bytes are copied without encoding
      // them again.
      out->append(text.substr(start, at - start));
    }
  }
}

// Printable ASCII, and no "/" or "\" in a name: nothing to escape, as in
// almost every name.
bool IsPlain(std::string_view text, bool name) {
  for (const char ch : text) {
    // A byte from 0x80 on is negative where char is signed and above 0x7E where it is not; either
    // way the text goes to the decoding path.
    if (ch < 0x20 || ch > 0x7E || (name && (ch == '/' || ch == '\\'))) {
      return false;
    }
  }
  return true;
}

}  // namespace

void AppendPlainName(std::string_view name, std::string* out) {
  for (std::size_t from = 0;;) {
    const std::size_t at = name.find_first_of("/\\", from);
    // At the last piece at is npos, and substr cuts the oversized length to what remains. "a/b"
    // becomes "a\x2fb".
    out->append(name.substr(from, at - from));
    if (at == std::string_view::npos) {
      return;
    }
    out->append(name[at] == '/' ? "\\x2f" : "\\x5c");
    from = at + 1;
  }
}

std::string CsvText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Without the cast, bytes of multi-byte characters could compare as negative and be escaped as
    // controls.
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte == 0x7F) {
      AppendEscape("\\x%02x", byte, &out);
    } else {
      out += ch;
    }
  }
  return out;
}

std::string TerminalText(std::string_view text) {
  if (IsPlain(text, false)) {
    return std::string(text);
  }
  std::string out;
  out.reserve(text.size() + 16);
  AppendTerminal(text, false, &out);
  return out;
}

std::string TerminalName(std::string_view name) {
  if (IsPlain(name, true)) {
    return std::string(name);
  }
  std::string out;
  out.reserve(name.size() + 16);
  AppendTerminal(name, true, &out);
  return out;
}

std::string XmlText(std::string_view text) {
  // Escaping for the terminal comes first: its output holds none of the five markup characters of
  // its own, so the entities below replace only characters from the text.
  const std::string shown = TerminalText(text);
  std::string out;
  out.reserve(shown.size());
  for (const char ch : shown) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += ch;
    }
  }
  return out;
}

std::string TerminalLines(std::string_view text) {
  std::string shown;
  for (std::size_t start = 0;;) {
    // Split before escaping, since TerminalText would turn the line break into "\x0a". A final
    // line break leaves an empty last piece, so it is kept; a carriage return still shows as
    // "\x0d".
    const std::size_t end = text.find('\n', start);
    shown += TerminalText(text.substr(start, end - start));
    if (end == std::string_view::npos) {
      return shown;
    }
    shown += '\n';
    start = end + 1;
  }
}

}  // namespace fatextents::tool

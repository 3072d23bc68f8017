// The text room: names and bytes made safe to show, below every room that
// shows them (walk/ builds paths with it, output/ prints with it): escapes
// for a terminal and for XML (this header), valid UTF-8 and hex (utf8.h).
// New helpers that turn a volume's bytes into text to show go here.
//
// Names and paths made safe for where the command shows them. A volume can
// hold any bytes in its names: control characters, escape sequences, bytes
// that are not UTF-8, a "/" inside a long name. Text for a terminal and XML
// get a visible escape for each character that would act rather than show,
// so that no name can move the cursor, recolour the screen or pass for a
// deeper path. (JSON needs only valid UTF-8: utf8.h.)
#pragma once

#include <string>
#include <string_view>

namespace fatextents::tool {

// text as it is safe to print on a terminal. Shown as escapes:
//   a control character (U+0000 to U+001F) or DEL    "\x1b", "\x7f"
//   a C1 control (U+0080 to U+009F)                  "\u0085"
//   a character that reorders or breaks lines         "\u202e", "\u2028"
//     (U+061C, U+200E, U+200F, U+2028 to U+202E, U+2066 to U+2069)
//   U+FFFE and U+FFFF, which are no characters        "\ufffe"
//   a byte that is not part of valid UTF-8            "\xe9"
// Everything else, "\" and "/" included, as it is. An escape sequence loses
// its ESC, so none reaches the terminal whole. The result is valid UTF-8.
std::string TerminalText(std::string_view text);

// text of several lines as TerminalText shows each of them, the line
// breaks kept: a message followed by a list (a disk's partitions).
std::string TerminalLines(std::string_view text);

// One name (a path component) as TerminalText shows it, and also "\" as
// "\x5c" and "/" as "\x2f": a name cannot pass for two, and every "\" the
// result holds starts an escape.
std::string TerminalName(std::string_view name);

// Appends one name (a path component) as the JSON and CSV paths hold it:
// "/" as "\x2f" and "\" as "\x5c", everything else as it is (JSON escapes
// control characters its own way, CSV with CsvText), so that each "/" of
// such a path separates two names and each "\" starts an escape.
void AppendPlainName(std::string_view name, std::string* out);
// The same, copied as it is when it holds no "/" or "\", as nearly every
// name does: checked bitwise, many bytes at once, for the walk of `files`.
inline void AppendPlainNameFast(std::string_view name, std::string* out) {
  unsigned odd = 0;
  for (const char c : name) {
    odd |= static_cast<unsigned>(c == '/') | static_cast<unsigned>(c == '\\');
  }
  if (odd == 0) {
    *out += name;
  } else {
    AppendPlainName(name, out);
  }
}

// text for a CSV field: each control character (U+0000 to U+001F, DEL) as
// "\x1f", everything else as it is. Its "\" are not escaped: the paths it
// takes escape theirs (AppendPlainName).
std::string CsvText(std::string_view text);

// text as XML character data or an attribute value: TerminalText's escapes
// (XML 1.0 forbids most control characters even as references), then
// & < > " ' as entities. Well-formed for any bytes.
std::string XmlText(std::string_view text);

}  // namespace fatextents::tool

// Small scanners for what fsck.fat and mtools print: a cursor over a line,
// a number found by the words around it, and mshowfat's runs. Hand-written
// rather than std::regex, whose libstdc++ code draws false uninitialised-use
// warnings from GCC in optimised builds with the sanitizers, and which costs
// a test file seconds of compile time for a handful of fixed shapes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace fatextents::testing {

// Reads a text from left to right; every step either consumes what it asked
// for and returns true, or leaves the position where it was.
class TextCursor {
 public:
  explicit TextCursor(std::string_view text) : text_(text) {}

  std::string_view Rest() const { return text_.substr(pos_); }

  bool Literal(std::string_view word) {
    if (Rest().substr(0, word.size()) != word) {
      return false;
    }
    pos_ += word.size();
    return true;
  }

  // At least minimum blanks (spaces or tabs).
  bool Blanks(std::size_t minimum) {
    std::size_t end = pos_;
    while (end < text_.size() && (text_[end] == ' ' || text_[end] == '\t')) {
      ++end;
    }
    if (end - pos_ < minimum) {
      return false;
    }
    pos_ = end;
    return true;
  }

  // A decimal number of minDigits to maxDigits digits, not followed by
  // another digit; stored in *value when it fits in 32 bits.
  bool Number(std::size_t minDigits = 1, std::size_t maxDigits = 10,
              std::uint32_t* value = nullptr) {
    std::size_t end = pos_;
    std::uint64_t n = 0;
    while (end < text_.size() && IsDigit(text_[end])) {
      n = n * 10 + static_cast<std::uint64_t>(text_[end] - '0');
      if (n > UINT32_MAX || ++end - pos_ > maxDigits) {
        return false;
      }
    }
    if (end - pos_ < minDigits) {
      return false;
    }
    if (value != nullptr) {
      *value = static_cast<std::uint32_t>(n);
    }
    pos_ = end;
    return true;
  }

  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// The number that "{}" stands for at the first place where pattern occurs
// in text; "#" in pattern stands for any other number, every other character
// for itself. "First FAT starts at byte # (sector {})" finds 32 in "... First
// FAT starts at byte 16384 (sector 32)".
inline std::optional<std::uint32_t> FindNumber(std::string_view text, std::string_view pattern) {
  for (std::size_t start = 0; start < text.size(); ++start) {
    // A number starts a match only at its first digit.
    if (start > 0 && TextCursor::IsDigit(text[start - 1]) && TextCursor::IsDigit(text[start])) {
      continue;
    }
    TextCursor cursor(text.substr(start));
    std::optional<std::uint32_t> found;
    bool matched = true;
    for (std::size_t i = 0; matched && i < pattern.size();) {
      if (pattern.substr(i, 2) == "{}") {
        std::uint32_t value = 0;
        matched = cursor.Number(1, 10, &value);
        found = value;
        i += 2;
      } else if (pattern[i] == '#') {
        matched = cursor.Number();
        ++i;
      } else {
        matched = cursor.Literal(pattern.substr(i, 1));
        ++i;
      }
    }
    if (matched && found) {
      return found;
    }
  }
  return std::nullopt;
}

// The runs "<2-4> <8> <10-12>" of an mshowfat line as (start, count) pairs,
// in the order printed. Anything between the runs is skipped; '<' never
// occurs in a FAT name.
inline std::vector<std::pair<std::uint32_t, std::uint32_t>> ParseShowFatRuns(
    std::string_view text) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
  for (std::size_t open = text.find('<'); open != std::string_view::npos;
       open = text.find('<', open + 1)) {
    TextCursor cursor(text.substr(open + 1));
    std::uint32_t start = 0;
    if (!cursor.Number(1, 10, &start)) {
      continue;
    }
    std::uint32_t last = start;
    if (cursor.Literal("-") && !cursor.Number(1, 10, &last)) {
      continue;
    }
    if (!cursor.Literal(">") || last < start) {
      continue;
    }
    runs.emplace_back(start, last - start + 1);
  }
  return runs;
}

}  // namespace fatextents::testing

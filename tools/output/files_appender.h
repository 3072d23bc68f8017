// Text put together in place, for the writers of `fatextents files`, which
// append a few hundred bytes per entry in some thirty pieces: OutputText is
// a growable byte buffer that does not zero what it grows by, and an
// Appender takes room for at most as many bytes as a record can take once,
// copies the pieces into it, and keeps what was written. Appending to a
// std::string piece by piece checks and grows it at every piece, and making
// room in one zeroes it first; together they cost the writers most of their
// time.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

namespace fatextents::tool {

// The most bytes a decimal uint64_t takes.
inline constexpr std::size_t kDecimalBytes = 20;

// Writes value in decimal at out, which has room for kDecimalBytes, and
// returns the end: two digits a step from a table, as the writers print a
// dozen numbers an entry.
inline char* PutDecimal(char* out, std::uint64_t value) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  char digits[kDecimalBytes];
  char* at = digits + kDecimalBytes;
  while (value >= 100) {
    const std::size_t pair = static_cast<std::size_t>(value % 100) * 2;
    value /= 100;
    at -= 2;
    std::memcpy(at, kPairs + pair, 2);
  }
  if (value >= 10) {
    at -= 2;
    std::memcpy(at, kPairs + static_cast<std::size_t>(value) * 2, 2);
  } else {
    *--at = static_cast<char>('0' + value);
  }
  const std::size_t length = static_cast<std::size_t>(digits + kDecimalBytes - at);
  std::memcpy(out, at, length);
  return out + length;
}

class OutputText {
 public:
  OutputText() = default;
  ~OutputText() {
    if (owned_) {
      std::free(data_);
    }
  }
  OutputText(const OutputText&) = delete;
  OutputText& operator=(const OutputText&) = delete;
  OutputText(OutputText&& other) noexcept
      : data_(other.data_), size_(other.size_), capacity_(other.capacity_), owned_(other.owned_) {
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
    other.owned_ = true;
  }

  // Writes into capacity bytes at buffer from now on, which the caller owns
  // and keeps until this text is gone; the text drops what it held. Past
  // them it moves to memory of its own.
  void UseBuffer(char* buffer, std::size_t capacity) {
    if (owned_) {
      std::free(data_);
    }
    data_ = buffer;
    size_ = 0;
    capacity_ = capacity;
    owned_ = false;
  }

  std::string_view view() const { return {data_, size_}; }
  std::size_t size() const { return size_; }
  void clear() { size_ = 0; }

  // Room for bytes more at the end, not yet part of the text: write there,
  // then Commit what was written. Throws std::bad_alloc when there is none.
  char* Room(std::size_t bytes) {
    if (capacity_ - size_ < bytes) {
      Grow(bytes);
    }
    return data_ + size_;
  }
  void Commit(std::size_t bytes) { size_ += bytes; }

  void Append(std::string_view text) {
    std::memcpy(Room(text.size()), text.data(), text.size());
    size_ += text.size();
  }
  OutputText& operator+=(std::string_view text) {
    Append(text);
    return *this;
  }
  OutputText& operator+=(char c) {
    *Room(1) = c;
    ++size_;
    return *this;
  }

 private:
  void Grow(std::size_t bytes) {
    std::size_t capacity = capacity_ < 4096 ? 4096 : capacity_;
    while (capacity - size_ < bytes) {
      if (capacity > static_cast<std::size_t>(-1) / 2) {
        throw std::bad_alloc();
      }
      capacity *= 2;
    }
    void* grown = owned_ ? std::realloc(data_, capacity) : std::malloc(capacity);
    if (grown == nullptr) {
      throw std::bad_alloc();
    }
    if (!owned_ && size_ > 0) {
      std::memcpy(grown, data_, size_);
    }
    data_ = static_cast<char*>(grown);
    capacity_ = capacity;
    owned_ = true;
  }

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  bool owned_ = true;  // data_ is this text's, from malloc
};

class Appender {
 public:
  // Room for at most bytes more at the end of *out, which must outlive the
  // appender and not be touched otherwise until it ends.
  Appender(OutputText* out, std::size_t bytes) : out_(out) {
    start_ = out->Room(bytes);
    at_ = start_;
  }
  // Keeps what was written.
  ~Appender() { out_->Commit(static_cast<std::size_t>(at_ - start_)); }
  Appender(const Appender&) = delete;
  Appender& operator=(const Appender&) = delete;

  // Each writes within the room asked for: the caller counts its bytes.
  void Put(std::string_view text) {
    std::memcpy(at_, text.data(), text.size());
    at_ += text.size();
  }
  void Put(char c) { *at_++ = c; }
  void Decimal(std::uint64_t value) { at_ = PutDecimal(at_, value); }
  // write(at) puts bytes at at and returns their end, within the room: for
  // text put together in place rather than copied from a buffer of its own.
  template <typename Write>
  void PutWith(const Write& write) {
    at_ = write(at_);
  }
  // Two lowercase hex digits per byte: 2 * bytes.size() of room.
  void Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (const char ch : bytes) {
      const auto byte = static_cast<unsigned char>(ch);
      *at_++ = kDigits[byte >> 4];
      *at_++ = kDigits[byte & 0x0F];
    }
  }

 private:
  OutputText* out_;
  char* start_ = nullptr;
  char* at_ = nullptr;
};

// Appends value in decimal.
inline void AppendDecimal(std::uint64_t value, OutputText* out) {
  char* const room = out->Room(kDecimalBytes);
  out->Commit(static_cast<std::size_t>(PutDecimal(room, value) - room));
}

}  // namespace fatextents::tool

// Text put together in place, for the writers of `fatextents files`, which
// append a few hundred bytes per entry in some thirty pieces: OutputText is
// a growable byte buffer that does not zero what it grows by, and an
// Appender takes room for at most as many bytes as a record can take once,
// copies the pieces into it, and keeps what was written. Appending to a
// std::string piece by piece checks and grows it at every piece, and making
// room in one zeroes it first; together they cost the writers most of their
// time.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

namespace fatextents::tool {

// The most bytes a decimal uint64_t takes.
inline constexpr std::size_t kDecimalBytes = 20;

class OutputText {
 public:
  OutputText() = default;
  ~OutputText() { std::free(data_); }
  OutputText(const OutputText&) = delete;
  OutputText& operator=(const OutputText&) = delete;
  OutputText(OutputText&& other) noexcept
      : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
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
    void* grown = std::realloc(data_, capacity);
    if (grown == nullptr) {
      throw std::bad_alloc();
    }
    data_ = static_cast<char*>(grown);
    capacity_ = capacity;
  }

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

class Appender {
 public:
  // Room for at most bytes more at the end of *out, which must outlive the
  // appender and not be touched otherwise until it ends.
  Appender(OutputText* out, std::size_t bytes) : out_(out) {
    start_ = out->Room(bytes);
    at_ = start_;
    end_ = start_ + bytes;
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
  void Decimal(std::uint64_t value) { at_ = std::to_chars(at_, end_, value).ptr; }

 private:
  OutputText* out_;
  char* start_ = nullptr;
  char* at_ = nullptr;
  char* end_ = nullptr;
};

// Appends value in decimal.
inline void AppendDecimal(std::uint64_t value, OutputText* out) {
  char* const room = out->Room(kDecimalBytes);
  out->Commit(
      static_cast<std::size_t>(std::to_chars(room, room + kDecimalBytes, value).ptr - room));
}

}  // namespace fatextents::tool

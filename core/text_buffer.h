#pragma once
// Bytes appended one value after another (the texts of a bulk read), in storage that grows without
// copying itself once it is large: it comes from malloc and grows with realloc, which moves a block
// mapped on its own by remapping its pages instead of copying its bytes. A buffer filled by
// appending so costs each byte one copy and each page one first touch, where a string doubling its
// storage copies and touches it again at each step.
#include <cstddef>
#include <string_view>

namespace core {

class TextBuffer {
 public:
  TextBuffer() = default;
  TextBuffer(TextBuffer&& other) noexcept;
  TextBuffer& operator=(TextBuffer&& other) noexcept;
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;
  ~TextBuffer();

  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return {data_, size_}; }
  // NOLINTNEXTLINE(google-explicit-constructor): read where a text is, as a string is
  operator std::string_view() const { return view(); }

  // Throws std::bad_alloc when no memory is left, as a string does.
  void reserve(std::size_t capacity);
  void append(std::string_view text) {
    if (text.size() > capacity_ - size_) grow(size_ + text.size());
    if (!text.empty()) copy_in(text);
  }

 private:
  void grow(std::size_t at_least);
  void copy_in(std::string_view text);

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace core

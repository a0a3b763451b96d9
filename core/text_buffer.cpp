#include "core/text_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "core/large_pages.h"

namespace core {

TextBuffer::TextBuffer(TextBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

TextBuffer& TextBuffer::operator=(TextBuffer&& other) noexcept {
  if (this != &other) {
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

TextBuffer::~TextBuffer() { std::free(data_); }

void TextBuffer::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  void* grown = std::realloc(data_, capacity);
  if (grown == nullptr) throw std::bad_alloc();
  data_ = static_cast<char*>(grown);
  capacity_ = capacity;
  // Filled as it grows: large pages where the block is large enough to be mapped on its own.
  large_pages::advise(data_, capacity_);
}

void TextBuffer::grow(std::size_t at_least) {
  constexpr std::size_t kFirst = 4096;
  reserve(std::max({at_least, capacity_ * 2, kFirst}));
}

void TextBuffer::copy_in(std::string_view text) {
  std::memcpy(data_ + size_, text.data(), text.size());
  size_ += text.size();
}

}  // namespace core

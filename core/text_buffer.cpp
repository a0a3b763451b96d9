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
  if (capacity < large_pages::kFrom) {
    void* grown = std::realloc(data_, capacity);
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<char*>(grown);
    capacity_ = capacity;
    return;
  }
  // Filled as it grows: large pages where the block is large enough, asked for before the text
  // so far is copied in, or the copy would touch its pages one small page at a time (on a
  // virtual machine a page fault costs tens of microseconds).
  auto* grown = static_cast<char*>(std::malloc(capacity));
  if (grown == nullptr) throw std::bad_alloc();
  large_pages::advise(grown, capacity);
  if (size_ != 0) std::memcpy(grown, data_, size_);
  std::free(data_);
  data_ = grown;
  capacity_ = capacity;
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

#include "core/large_pages.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace core::large_pages {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// A whole number of large pages, so that no part of a mapping falls back to small ones.
std::size_t mapped_size(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

}  // namespace

void* take(std::size_t bytes) {
  if (bytes < kFrom) return ::operator new(bytes);
  const std::size_t mapped = mapped_size(bytes);
  void* block = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) throw std::bad_alloc();
  ::madvise(block, mapped, MADV_HUGEPAGE);  // a hint: ordinary pages otherwise
  return block;
}

void drop(void* block, std::size_t bytes) {
  if (bytes < kFrom) return ::operator delete(block);
  ::munmap(block, mapped_size(bytes));
}

void advise(void* block, std::size_t bytes) {
  if (bytes < kFrom) return;
  const auto from = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (from + kHugePage - 1) / kHugePage * kHugePage;
  const std::uintptr_t last = (from + bytes) / kHugePage * kHugePage;
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace core::large_pages

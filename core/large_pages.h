#pragma once
// Memory for large blocks that are filled once and dropped whole (a large archive's tree, the
// extents of its entries). Their first touch is most of what they cost: on a virtual machine a
// page fault can take tens of microseconds. Blocks of 4 MiB and more are mapped on their own in
// whole 2 MiB pages where the system gives them (one fault per 2 MiB instead of one per 4 KiB);
// smaller ones come from the heap.
#include <cstddef>

namespace core::large_pages {

inline constexpr std::size_t kFrom = std::size_t{4} << 20;

// Throws std::bad_alloc when no memory is left, as operator new does.
void* take(std::size_t bytes);
// `bytes` is the size the block was taken with.
void drop(void* block, std::size_t bytes);

// The same hint for a block from elsewhere (a string's storage) that is about to be filled: the
// whole large pages inside [block, block + bytes) are asked for, nothing outside it, so that no
// page the block does not cover becomes resident. Nothing for blocks under `kFrom`.
void advise(void* block, std::size_t bytes);

// Stateless: the size tells which way a block was taken.
template <typename T>
struct Allocator {
  using value_type = T;

  Allocator() = default;
  template <typename U>
  Allocator(const Allocator<U>&) {}  // NOLINT(google-explicit-constructor): allocators rebind implicitly

  T* allocate(std::size_t n) { return static_cast<T*>(take(n * sizeof(T))); }
  void deallocate(T* block, std::size_t n) { drop(block, n * sizeof(T)); }
  template <typename U>
  bool operator==(const Allocator<U>&) const {
    return true;
  }
};

}  // namespace core::large_pages

// Built without the sanitizers, whose allocator would stand in for the one under test: the heap's
// free memory goes back to the system after a large use, the live blocks in it keep their bytes,
// and the heap keeps its reach for the next use. Exits non-zero with the reason on failure.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "core/allocator.h"

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kBlock = kMiB;  // below the size malloc maps on its own
constexpr std::size_t kBlocks = 96;

std::size_t resident() {
  std::size_t pages = 0;
  std::size_t size = 0;
  std::ifstream("/proc/self/statm") >> size >> pages;
  return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

int fail(const char* what, std::size_t a, std::size_t b) {
  std::fprintf(stderr, "%s (%zu, %zu)\n", what, a, b);
  return 1;
}

// Every fourth block stays live, so that what is freed lies between blocks still in use as well
// as at the top of the heap.
int round(std::vector<char*>& live, unsigned char fill) {
  std::vector<char*> blocks;
  {
    const core::LargeUse use;
    for (std::size_t i = 0; i < kBlocks; ++i) {
      auto* b = static_cast<char*>(std::malloc(kBlock));
      if (b == nullptr) return fail("out of memory", i, kBlock);
      std::memset(b, fill, kBlock);
      (i % 4 == 0 ? live : blocks).push_back(b);
    }
    // The last stretch of the heap is all freed, so that its top is large.
    for (std::size_t i = 0; i < kBlocks; ++i) {
      auto* b = static_cast<char*>(std::malloc(kBlock));
      if (b == nullptr) return fail("out of memory", i, kBlock);
      std::memset(b, fill, kBlock);
      blocks.push_back(b);
    }
  }
  const std::size_t filled = resident();
  for (char* b : blocks) std::free(b);
  const auto reach = reinterpret_cast<std::uintptr_t>(::sbrk(0));
  core::give_back_memory();
  const std::size_t left = resident();
  const std::size_t freed = blocks.size() * kBlock;
  if (filled < left + freed * 9 / 10) return fail("freed memory kept (resident filled, left)", filled, left);
  if (reinterpret_cast<std::uintptr_t>(::sbrk(0)) < reach) return fail("heap shrunk", reach, 0);
  return 0;
}

}  // namespace

int main() {
  core::tune_allocator();
  std::vector<char*> live;
  if (const int r = round(live, 0x5a); r != 0) return r;
  // Again over memory given back once: it fills anew and is given back anew.
  if (const int r = round(live, 0xa5); r != 0) return r;
  for (std::size_t i = 0; i < live.size(); ++i) {
    const unsigned char want = i < kBlocks / 4 ? 0x5a : 0xa5;
    for (std::size_t at = 0; at < kBlock; at += 4096) {
      if (static_cast<unsigned char>(live[i][at]) != want) return fail("a live block lost its bytes", i, at);
    }
    std::free(live[i]);
  }
  return 0;
}

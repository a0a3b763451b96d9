#include "core/allocator.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace core {

namespace {

using Clock = std::chrono::steady_clock;

std::uintptr_t page_size() {
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  return page;
}
std::uintptr_t page_up(std::uintptr_t at) { return (at + page_size() - 1) / page_size() * page_size(); }
std::uintptr_t page_down(std::uintptr_t at) { return at / page_size() * page_size(); }

// Where the heap began when the program started, and how the large pages are asked for over it.
struct Heap {
  std::mutex mutex;
  std::uintptr_t from = 0;
  unsigned active = 0;  // large uses under way, which keep the hint through a trim

  // Over the heap as far as it reaches now: a hint, so a failure leaves ordinary pages.
  void advise(int advice) const {
    const auto to = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    if (from != 0 && to > from) ::madvise(reinterpret_cast<void*>(from), to - from, advice);
  }
};

Heap& heap() {
  static auto* h = new Heap;
  return *h;
}

// The free top of the heap is given back page by page but stays mapped, in the large-page hint's
// reach, where `malloc_trim(0)` would shrink the heap: memory the heap grows into again is new to
// the hint and would fill one 4 KiB page a fault. The top is taken as one block for the time, so
// that nothing else is placed in what is given back. A free block as large, inside the heap, is
// taken first (its pages are given back already): those are held until the top comes.
void give_back_top() {
  constexpr std::size_t kMargin = std::size_t{64} << 10;
  constexpr std::size_t kTries = 16;
  const std::size_t top = mallinfo2().keepcost;
  if (top < 2 * kMargin) return;
  const std::size_t size = top - kMargin;
  const auto top_from = reinterpret_cast<std::uintptr_t>(::sbrk(0)) - top;
  std::array<void*, kTries> held{};
  for (void*& slot : held) {
    void* block = std::malloc(size);
    if (block == nullptr) break;
    const auto at = reinterpret_cast<std::uintptr_t>(block);
    if (at < top_from) {
      slot = block;
      continue;
    }
    const std::uintptr_t from = page_up(at);
    const std::uintptr_t to = page_down(at + size);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
    std::free(block);
    break;
  }
  for (void* block : held) std::free(block);
}

// The trimming thread and its next deadlines; never destroyed, so a call during exit is harmless.
struct Trimmer {
  std::mutex mutex;
  std::condition_variable wake;
  Clock::time_point first{};   // quiet for a second after the last request
  Clock::time_point second{};  // and again later, for buffers freed after the answer was sent
  bool started = false;

  void run() {
    pthread_setname_np(pthread_self(), "malloc-trim");
    std::unique_lock lock(mutex);
    for (;;) {
      if (first == Clock::time_point{} && second == Clock::time_point{}) {
        wake.wait(lock);
        continue;
      }
      Clock::time_point& next = first != Clock::time_point{} ? first : second;
      if (wake.wait_until(lock, next) != std::cv_status::timeout) continue;  // moved, or a new request
      if (Clock::now() < next) continue;
      next = Clock::time_point{};
      lock.unlock();
      give_back_memory();
      lock.lock();
    }
  }
};

Trimmer& trimmer() {
  static auto* t = new Trimmer;
  return *t;
}

// Asks for the heap's free memory to be given back about a second after the last such request,
// and once more a few seconds later (for answers still being sent by then).
void release_memory_soon() {
  Trimmer& t = trimmer();
  {
    std::lock_guard lock(t.mutex);
    const auto now = Clock::now();
    t.first = now + std::chrono::seconds(1);
    t.second = now + std::chrono::seconds(4);
    if (!t.started) {
      t.started = true;
      std::thread([&t] { t.run(); }).detach();
    }
  }
  t.wake.notify_one();
}

}  // namespace

void tune_allocator() {
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  // Freed memory stays until the trim after the calls (a large library's read and answer take
  // some 150 MiB at once); only beyond that does a free give the heap's top back at once.
  mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
  Heap& h = heap();
  std::lock_guard lock(h.mutex);
  h.from = page_up(reinterpret_cast<std::uintptr_t>(::sbrk(0)));
}

void give_back_memory() {
  // The free pages inside the heap; its top stays mapped (a pad no heap reaches), see above.
  malloc_trim(std::size_t{1} << 46);
  give_back_top();
  // Idle, the hint would let the system gather a few live bytes into a whole large page. A use
  // under way keeps it; its end asks for another trim.
  Heap& h = heap();
  std::lock_guard lock(h.mutex);
  if (h.active == 0) h.advise(MADV_NOHUGEPAGE);
}

LargeUse::LargeUse() {
  Heap& h = heap();
  std::lock_guard lock(h.mutex);
  ++h.active;
  h.advise(MADV_HUGEPAGE);
}

LargeUse::~LargeUse() {
  {
    Heap& h = heap();
    std::lock_guard lock(h.mutex);
    --h.active;
  }
  release_memory_soon();
}

}  // namespace core

#pragma once
// Watches the process's heap while a test runs something that must stay bounded in memory: a
// thread samples the bytes in use and keeps the highest value seen above the start. Sampling can
// only miss a peak, never invent one, so an upper bound asserted on it cannot fail a correct
// program; an unbounded one stays high long enough to be seen.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#define QUORVEL_HEAP_WATCH_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVEL_HEAP_WATCH_ASAN 1
#endif
#endif
#ifdef QUORVEL_HEAP_WATCH_ASAN
// The sanitizer runtime's own count (declared here: g++ ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace testing_support {

// The heap bytes the program holds now (the sanitizer's allocator replaces malloc's counts).
inline uint64_t heap_bytes_in_use() {
#ifdef QUORVEL_HEAP_WATCH_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

class HeapWatch {
 public:
  HeapWatch() : start_(heap_bytes_in_use()), peak_(start_) {
    thread_ = std::thread([this] {
      while (!done_.load()) {
        const uint64_t now = heap_bytes_in_use();
        uint64_t seen = peak_.load();
        while (now > seen && !peak_.compare_exchange_weak(seen, now)) {}
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
    });
  }
  ~HeapWatch() { stop(); }
  HeapWatch(const HeapWatch&) = delete;
  HeapWatch& operator=(const HeapWatch&) = delete;

  // The highest growth over the start seen so far.
  uint64_t peak_growth() const { return std::max(peak_.load(), start_) - start_; }
  void stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  uint64_t start_;
  std::atomic<uint64_t> peak_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace testing_support

#include "core/allocator.h"

#include <malloc.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace core {

namespace {

using Clock = std::chrono::steady_clock;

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
      malloc_trim(0);
      lock.lock();
    }
  }
};

Trimmer& trimmer() {
  static auto* t = new Trimmer;
  return *t;
}

}  // namespace

void tune_allocator() {
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  // Freed memory stays until the trim after the calls (a large library's read and answer take
  // some 150 MiB at once); only beyond that does a free give the heap's top back at once.
  mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
}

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

}  // namespace core

#pragma once
// An asynchronous mutex that owns the value it guards: lock() waits (FIFO, cancellable) and
// answers a guard through which alone the value is reached.
#include <boost/asio/awaitable.hpp>

#include <optional>
#include <utility>

#include "runtime/semaphore.h"

namespace runtime {

template <typename T>
class AsyncMutex {
 public:
  class Guard {
   public:
    Guard(Guard&&) noexcept = default;
    Guard& operator=(Guard&&) noexcept = default;

    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }
    // Unlocks before the guard goes out of scope.
    void unlock() { permit_.release(); }

   private:
    friend class AsyncMutex;
    Guard(AsyncSemaphore::Permit permit, T* value) : permit_(std::move(permit)), value_(value) {}
    AsyncSemaphore::Permit permit_;
    T* value_;
  };

  template <typename... Args>
  explicit AsyncMutex(Args&&... args) : value_(std::forward<Args>(args)...) {}
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  // Waits behind every earlier waiter. A wait cancelled by an abort ends with operation_aborted.
  boost::asio::awaitable<Guard> lock() {
    auto permit = co_await gate_.acquire();
    co_return Guard(std::move(permit), &value_);
  }

  std::optional<Guard> try_lock() {
    auto permit = gate_.try_acquire();
    if (!permit) return std::nullopt;
    return Guard(std::move(*permit), &value_);
  }

  // How many coroutines wait for the lock now.
  std::size_t waiting() const { return gate_.waiting(); }

 private:
  AsyncSemaphore gate_{1};
  T value_;
};

}  // namespace runtime

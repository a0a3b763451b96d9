#pragma once
// A counting semaphore for coroutines: FIFO fair, permits handed back by RAII.
#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/wait_list.h"

namespace runtime {

class AsyncSemaphore {
 public:
  // Gives its permit back when destroyed or released.
  class Permit {
   public:
    Permit(Permit&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    Permit& operator=(Permit&& other) noexcept;
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;
    ~Permit() { release(); }

    void release();
    bool held() const { return owner_ != nullptr; }

   private:
    friend class AsyncSemaphore;
    explicit Permit(AsyncSemaphore* owner) : owner_(owner) {}
    AsyncSemaphore* owner_;
  };

  explicit AsyncSemaphore(std::size_t permits);
  AsyncSemaphore(const AsyncSemaphore&) = delete;
  AsyncSemaphore& operator=(const AsyncSemaphore&) = delete;

  // Waits for a permit behind every earlier waiter. Cancellable while it waits: the wait then
  // ends with operation_aborted and no permit is taken.
  boost::asio::awaitable<Permit> acquire();
  // A permit when one is free and nobody waits ahead.
  std::optional<Permit> try_acquire();
  std::size_t available() const;
  // How many coroutines wait for a permit now.
  std::size_t waiting() const;
  // Adds permits, serving waiters first.
  void add_permits(std::size_t count);

 private:
  void release_one();

  mutable std::mutex mutex_;
  std::size_t permits_;
  detail::WaitList waiters_{mutex_};
};

}  // namespace runtime

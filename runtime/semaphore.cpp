#include "runtime/semaphore.h"

#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>

namespace runtime {

AsyncSemaphore::Permit& AsyncSemaphore::Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    release();
    owner_ = std::exchange(other.owner_, nullptr);
  }
  return *this;
}

void AsyncSemaphore::Permit::release() {
  if (AsyncSemaphore* owner = std::exchange(owner_, nullptr)) owner->release_one();
}

AsyncSemaphore::AsyncSemaphore(std::size_t permits) : permits_(permits) {}

boost::asio::awaitable<AsyncSemaphore::Permit> AsyncSemaphore::acquire() {
  // The uncontended path, without entering the wait list's coroutine; an aborted task still
  // gets operation_aborted here, as at any other await.
  auto cancellation = co_await boost::asio::this_coro::cancellation_state;
  if (cancellation.cancelled() != boost::asio::cancellation_type::none) {
    throw boost::system::system_error(boost::asio::error::operation_aborted);
  }
  if (auto permit = try_acquire()) co_return std::move(*permit);
  // Permits pass straight to the oldest waiter on release, so a free permit means nobody waits.
  co_await waiters_.wait(nullptr, [this] {
    if (permits_ == 0 || !waiters_.empty()) return false;
    --permits_;
    return true;
  });
  co_return Permit(this);
}

std::optional<AsyncSemaphore::Permit> AsyncSemaphore::try_acquire() {
  std::lock_guard lock(mutex_);
  if (permits_ == 0 || !waiters_.empty()) return std::nullopt;
  --permits_;
  return Permit(this);
}

std::size_t AsyncSemaphore::available() const {
  std::lock_guard lock(mutex_);
  return permits_;
}

std::size_t AsyncSemaphore::waiting() const {
  std::lock_guard lock(mutex_);
  return waiters_.size();
}

void AsyncSemaphore::add_permits(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) release_one();
}

void AsyncSemaphore::release_one() {
  std::shared_ptr<detail::Waiter> next;
  {
    std::lock_guard lock(mutex_);
    next = waiters_.pop_front();
    if (!next) ++permits_;
  }
  if (next) detail::WaitList::grant(std::move(next));
}

}  // namespace runtime

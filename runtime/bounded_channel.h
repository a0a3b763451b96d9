#pragma once
// A bounded multi-producer multi-consumer channel: send waits while `capacity` values are
// buffered, receive waits while none is; both serve their waiters in FIFO order. Closing lets
// the buffered values still be received, then receivers answer nullopt.
#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "runtime/wait_list.h"

namespace runtime {

template <typename T>
class BoundedChannel {
 public:
  // A capacity of 0 makes every send wait for a receiver (a rendezvous).
  explicit BoundedChannel(std::size_t capacity) : capacity_(capacity) {}
  BoundedChannel(const BoundedChannel&) = delete;
  BoundedChannel& operator=(const BoundedChannel&) = delete;

  // Answers false (and drops the value) when the channel is closed before the value got in.
  boost::asio::awaitable<bool> send(T value) {
    auto waiter = std::make_shared<SendWaiter>();
    waiter->value.emplace(std::move(value));
    bool handled = false;
    bool accepted = false;
    co_await senders_.wait(waiter, [&] {
      handled = offer(*waiter->value, accepted);
      return handled;
    });
    if (handled) co_return accepted;
    co_return waiter->accepted;
  }

  // False when the channel is full or closed; the value is kept by the caller then.
  bool try_send(T& value) {
    std::vector<std::shared_ptr<detail::Waiter>> woken;
    bool accepted = false;
    {
      std::lock_guard lock(mutex_);
      if (!offer(value, accepted, &woken)) return false;
    }
    for (auto& waiter : woken) detail::WaitList::grant(std::move(waiter));
    return accepted;
  }

  // The next value, or nullopt once the channel is closed and drained.
  boost::asio::awaitable<std::optional<T>> recv() {
    auto waiter = std::make_shared<RecvWaiter>();
    std::optional<T> taken;
    bool handled = false;
    co_await receivers_.wait(waiter, [&] {
      if (take(taken)) {
        handled = true;
        return true;
      }
      return false;
    });
    if (handled) co_return taken;
    co_return std::move(waiter->value);
  }

  // A buffered value (or a waiting sender's) when there is one.
  std::optional<T> try_recv() {
    std::vector<std::shared_ptr<detail::Waiter>> woken;
    std::optional<T> taken;
    {
      std::lock_guard lock(mutex_);
      take(taken, &woken);
    }
    for (auto& waiter : woken) detail::WaitList::grant(std::move(waiter));
    return taken;
  }

  // Wakes every waiting receiver (nullopt) once the buffer is empty, and every waiting sender
  // (false). Idempotent.
  void close() {
    std::vector<std::shared_ptr<detail::Waiter>> woken;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      while (auto waiter = senders_.pop_front()) woken.push_back(std::move(waiter));
      if (buffer_.empty()) {
        while (auto waiter = receivers_.pop_front()) woken.push_back(std::move(waiter));
      }
    }
    for (auto& waiter : woken) detail::WaitList::grant(std::move(waiter));
  }

  bool is_closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return buffer_.size();
  }
  std::size_t capacity() const { return capacity_; }

 private:
  struct SendWaiter : detail::Waiter {
    std::optional<T> value;
    bool accepted = false;
  };
  struct RecvWaiter : detail::Waiter {
    std::optional<T> value;
  };

  // Under the mutex. Places the value (with a waiting receiver, else in the buffer) and answers
  // true when the send is settled without waiting; `accepted` says whether it got in. Granted
  // waiters go to `woken` when given, else they are granted at once (grant only posts).
  bool offer(T& value, bool& accepted, std::vector<std::shared_ptr<detail::Waiter>>* woken = nullptr) {
    if (closed_) {
      accepted = false;
      return true;
    }
    if (auto receiver = receivers_.pop_front()) {
      static_cast<RecvWaiter&>(*receiver).value.emplace(std::move(value));
      settle(std::move(receiver), woken);
      accepted = true;
      return true;
    }
    if (buffer_.size() < capacity_) {
      buffer_.push_back(std::move(value));
      accepted = true;
      return true;
    }
    return false;
  }

  // Under the mutex. Takes the next value into `out` and answers true when the receive is
  // settled without waiting (a value, or closed and drained).
  bool take(std::optional<T>& out, std::vector<std::shared_ptr<detail::Waiter>>* woken = nullptr) {
    if (!buffer_.empty()) {
      out.emplace(std::move(buffer_.front()));
      buffer_.pop_front();
      // Room has opened: the oldest waiting sender's value moves into the buffer.
      if (auto sender = senders_.pop_front()) {
        auto& s = static_cast<SendWaiter&>(*sender);
        buffer_.push_back(std::move(*s.value));
        s.accepted = true;
        settle(std::move(sender), woken);
      }
      if (closed_ && buffer_.empty()) {
        while (auto receiver = receivers_.pop_front()) settle(std::move(receiver), woken);
      }
      return true;
    }
    if (auto sender = senders_.pop_front()) {  // capacity 0: hand over directly
      auto& s = static_cast<SendWaiter&>(*sender);
      out.emplace(std::move(*s.value));
      s.accepted = true;
      settle(std::move(sender), woken);
      return true;
    }
    return closed_;
  }

  static void settle(std::shared_ptr<detail::Waiter> waiter, std::vector<std::shared_ptr<detail::Waiter>>* woken) {
    if (woken != nullptr) {
      woken->push_back(std::move(waiter));
    } else {
      detail::WaitList::grant(std::move(waiter));
    }
  }

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::deque<T> buffer_;
  bool closed_ = false;
  detail::WaitList senders_{mutex_};
  detail::WaitList receivers_{mutex_};
};

}  // namespace runtime

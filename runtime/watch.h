#pragma once
// A watch channel: one sender publishes the latest value, any number of receivers read it and
// wait for the next change. Receivers that fall behind skip straight to the latest value.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "runtime/wait_list.h"

namespace runtime {
namespace detail {

template <typename T>
struct WatchShared {
  explicit WatchShared(T initial) : value(std::move(initial)) {}
  std::mutex mutex;
  T value;
  std::uint64_t version = 0;
  bool closed = false;
  WaitList waiters{mutex};

  // Runs with the mutex held, in the same hold as the change it announces: a reader that read the
  // new value and waits again afterwards is not in the queue then, so no wake-up reaches a reader
  // that has nothing new (it would read that as the sender's end).
  std::vector<std::shared_ptr<Waiter>> take_waiters() {
    std::vector<std::shared_ptr<Waiter>> woken;
    while (auto waiter = waiters.pop_front()) woken.push_back(std::move(waiter));
    return woken;
  }
  static void grant_all(std::vector<std::shared_ptr<Waiter>> woken) {
    for (auto& waiter : woken) WaitList::grant(std::move(waiter));
  }
};

}  // namespace detail

template <typename T>
class WatchReceiver {
 public:
  // A copy of the latest value; does not mark it seen.
  T borrow() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->value;
  }
  // A copy of the latest value, marked seen.
  T borrow_and_update() {
    std::lock_guard lock(shared_->mutex);
    seen_ = shared_->version;
    return shared_->value;
  }
  bool has_changed() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->version != seen_;
  }

  // Waits until a value newer than the last one seen is there and answers it (marked seen);
  // nullopt once the sender is gone and nothing newer is left. Cancellable.
  boost::asio::awaitable<std::optional<T>> changed() {
    auto& shared = *shared_;
    co_await shared.waiters.wait(nullptr, [&] { return shared.version != seen_ || shared.closed; });
    std::lock_guard lock(shared.mutex);
    if (shared.version == seen_) co_return std::nullopt;
    seen_ = shared.version;
    co_return shared.value;
  }

 private:
  template <typename U>
  friend class WatchSender;
  WatchReceiver(std::shared_ptr<detail::WatchShared<T>> shared, std::uint64_t seen)
      : shared_(std::move(shared)), seen_(seen) {}
  std::shared_ptr<detail::WatchShared<T>> shared_;
  std::uint64_t seen_;
};

template <typename T>
class WatchSender {
 public:
  explicit WatchSender(T initial) : shared_(std::make_shared<detail::WatchShared<T>>(std::move(initial))) {}
  WatchSender(WatchSender&&) noexcept = default;
  WatchSender& operator=(WatchSender&& other) noexcept {
    if (this != &other) {
      close();
      shared_ = std::move(other.shared_);
    }
    return *this;
  }
  // Closing wakes the receivers, which then answer nullopt once they have seen the last value.
  ~WatchSender() { close(); }

  void send(T value) {
    modify([&value](T& current) { current = std::move(value); });
  }
  // Changes the value in place under the channel's lock and wakes the receivers.
  template <typename F>
  void modify(F&& change) {
    std::vector<std::shared_ptr<detail::Waiter>> woken;
    {
      std::lock_guard lock(shared_->mutex);
      change(shared_->value);
      ++shared_->version;
      woken = shared_->take_waiters();
    }
    detail::WatchShared<T>::grant_all(std::move(woken));
  }
  T borrow() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->value;
  }
  // Whether a receiver is still there to read what is sent.
  bool has_receivers() const { return shared_ && shared_.use_count() > 1; }
  // A receiver that has seen the current value.
  WatchReceiver<T> subscribe() const {
    std::lock_guard lock(shared_->mutex);
    return WatchReceiver<T>(shared_, shared_->version);
  }

 private:
  void close() {
    if (!shared_) return;
    std::vector<std::shared_ptr<detail::Waiter>> woken;
    {
      std::lock_guard lock(shared_->mutex);
      shared_->closed = true;
      woken = shared_->take_waiters();
    }
    detail::WatchShared<T>::grant_all(std::move(woken));
  }
  std::shared_ptr<detail::WatchShared<T>> shared_;
};

template <typename T>
std::pair<WatchSender<T>, WatchReceiver<T>> watch_channel(T initial) {
  WatchSender<T> sender(std::move(initial));
  auto receiver = sender.subscribe();
  return {std::move(sender), std::move(receiver)};
}

}  // namespace runtime

#pragma once
// The queue of suspended coroutines that every awaitable primitive here is built on.
//
// A primitive keeps its state behind a std::mutex of its own and one WaitList per kind of waiter.
// The mutex is only ever held for a few instructions and never across a suspension; a waiter that
// is granted is resumed through a post to its own executor, so nothing runs inline under the lock.
#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

namespace runtime::detail {

struct PendingCompletion;
class WaitList;

// One suspended coroutine. Primitives derive from it to carry the value handed over on grant.
struct Waiter {
  Waiter();
  virtual ~Waiter();
  Waiter(const Waiter&) = delete;
  Waiter& operator=(const Waiter&) = delete;

 private:
  friend class WaitList;
  friend struct CancelWaiter;
  friend struct WaitInitiation;
  enum class State { Idle, Queued, Done };
  State state = State::Idle;
  std::list<std::shared_ptr<Waiter>>::iterator position;
  std::unique_ptr<PendingCompletion> pending;
};

class WaitList {
 public:
  // `mutex` guards the owning primitive's state and this list alike.
  explicit WaitList(std::mutex& mutex) : mutex_(mutex) {}
  // Waiters still queued are dropped with their coroutines (the primitive is going away).
  ~WaitList();
  WaitList(const WaitList&) = delete;
  WaitList& operator=(const WaitList&) = delete;

  // Suspends until the waiter is granted. `ready` runs under the mutex, first before suspending
  // and again when the wait is registered; when it answers true the wait ends there without
  // queuing. A cancelled wait (or one started after its task was aborted) throws
  // boost::system::system_error with operation_aborted and leaves the queue untouched.
  boost::asio::awaitable<void> wait(std::shared_ptr<Waiter> waiter, std::function<bool()> ready);

  // The rest runs with the mutex held.
  bool empty() const { return queue_.empty(); }
  std::size_t size() const { return queue_.size(); }
  // Takes the oldest waiter out of the queue; the caller fills in its hand-over, then grants it.
  std::shared_ptr<Waiter> pop_front();
  // Resumes a waiter taken by pop_front (may be called with or without the mutex).
  static void grant(std::shared_ptr<Waiter> waiter);

 private:
  friend struct CancelWaiter;
  friend struct WaitInitiation;
  std::mutex& mutex_;
  std::list<std::shared_ptr<Waiter>> queue_;
};

}  // namespace runtime::detail

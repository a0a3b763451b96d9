#include "runtime/wait_list.h"

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

namespace runtime::detail {

namespace asio = boost::asio;
using boost::system::error_code;

// Only ever move-constructed: Boost 1.81's any_completion_handler move assignment recurses.
struct PendingCompletion {
  template <typename Handler>
  PendingCompletion(Handler&& h, asio::any_io_executor ex, asio::cancellation_slot s)
      : handler(std::forward<Handler>(h)), executor(std::move(ex)), slot(s) {}
  asio::any_completion_handler<void(error_code)> handler;
  asio::any_io_executor executor;
  asio::cancellation_slot slot;
};

namespace {

// Resumes the waiter on its own executor. The slot is cleared there too: the task's cancellation
// is emitted on that executor, so clearing it anywhere else would race with an abort.
void complete(std::shared_ptr<Waiter> waiter, std::unique_ptr<PendingCompletion> pending, error_code ec) {
  auto executor = pending->executor;
  asio::post(executor, [waiter = std::move(waiter), pending = std::move(pending), ec]() mutable {
    if (pending->slot.is_connected()) pending->slot.clear();
    auto handler = std::move(pending->handler);
    pending.reset();
    std::move(handler)(ec);
  });
}

}  // namespace

// Installed in the waiting coroutine's cancellation slot; runs on that coroutine's executor.
struct CancelWaiter {
  WaitList* list;
  Waiter* waiter;  // alive: the suspended coroutine holds it until it is resumed

  void operator()(asio::cancellation_type type) {
    if (type == asio::cancellation_type::none) return;
    std::shared_ptr<Waiter> keep;
    std::unique_ptr<PendingCompletion> pending;
    {
      std::lock_guard lock(list->mutex_);
      if (waiter->state != Waiter::State::Queued) return;  // granted already: the grant stands
      keep = *waiter->position;
      list->queue_.erase(waiter->position);
      waiter->state = Waiter::State::Done;
      pending = std::move(waiter->pending);
    }
    complete(std::move(keep), std::move(pending), asio::error::operation_aborted);
  }
};

struct WaitInitiation {
  WaitList* list;
  std::shared_ptr<Waiter>* waiter;
  std::function<bool()>* ready;

  template <typename Handler>
  void operator()(Handler&& handler) const {
    auto slot = asio::get_associated_cancellation_slot(handler);
    asio::any_io_executor executor = asio::get_associated_executor(handler);
    auto pending = std::make_unique<PendingCompletion>(std::forward<Handler>(handler), std::move(executor), slot);

    std::unique_lock lock(list->mutex_);
    if ((*ready)()) {
      lock.unlock();
      pending->slot = {};  // nothing was installed in it
      complete(*waiter, std::move(pending), {});
      return;
    }
    Waiter& w = **waiter;
    w.state = Waiter::State::Queued;
    w.position = list->queue_.insert(list->queue_.end(), *waiter);
    if (pending->slot.is_connected()) pending->slot.template emplace<CancelWaiter>(CancelWaiter{list, &w});
    w.pending = std::move(pending);
  }
};

Waiter::Waiter() = default;
Waiter::~Waiter() = default;

asio::awaitable<void> WaitList::wait(std::shared_ptr<Waiter> waiter, std::function<bool()> ready) {
  auto cancellation = co_await asio::this_coro::cancellation_state;
  if (cancellation.cancelled() != asio::cancellation_type::none) {
    throw boost::system::system_error(asio::error::operation_aborted);
  }
  {
    std::lock_guard lock(mutex_);
    if (ready()) co_return;
  }
  if (!waiter) waiter = std::make_shared<Waiter>();
  WaitInitiation initiation{this, &waiter, &ready};
  co_await asio::async_initiate<decltype(asio::use_awaitable), void(error_code)>(initiation, asio::use_awaitable);
}

WaitList::~WaitList() {
  // A queued waiter's completion owns its coroutine, which in turn owns the waiter: break the
  // cycle so neither leaks.
  for (auto& waiter : queue_) waiter->pending.reset();
}

std::shared_ptr<Waiter> WaitList::pop_front() {
  if (queue_.empty()) return nullptr;
  std::shared_ptr<Waiter> waiter = std::move(queue_.front());
  queue_.pop_front();
  waiter->state = Waiter::State::Done;
  return waiter;
}

void WaitList::grant(std::shared_ptr<Waiter> waiter) {
  auto pending = std::move(waiter->pending);
  complete(std::move(waiter), std::move(pending), {});
}

}  // namespace runtime::detail

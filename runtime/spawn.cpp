/*
 * Tracks one task from its start to its end: a strand to run on, a flag and a signal for aborting
 * it, and a finished flag that joiners wait for. The completion handlers in spawn and block_on
 * make sure an outcome is stored, using classify for an exception, and then call finish. That
 * order matters, because a joiner reads the outcome as soon as it sees finished_. Suspended
 * joiners are woken through the wait list, blocked threads through the condition variable.
 */
#include "runtime/spawn.h"

#include <stdexcept>
#include <vector>

#include "logging/log.h"

namespace runtime::detail {

namespace asio = boost::asio;

TaskCore::TaskCore(asio::io_context& io) : strand_(asio::make_strand(io)) {}
TaskCore::~TaskCore() = default;

void TaskCore::abort() {
  // Set before the signal is posted, so classify already sees the request when operation_aborted
  // comes out of the coroutine.
  abort_requested_.store(true, std::memory_order_release);
  // Emitted on the task's strand: cancellation signals and slots are not thread-safe, and the
  // strand is also where the task's completion marks it finished, so a late abort is dropped.
  asio::post(strand_, [self = shared_from_this()] {
    if (!self->finished()) self->signal_.emit(asio::cancellation_type::terminal);
  });
}

bool TaskCore::finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

void TaskCore::finish() {
  // Joiners leave the list under the lock but are granted after it is dropped, so grant never runs
  // with mutex_ held.
  std::vector<std::shared_ptr<Waiter>> woken;
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
    while (auto joiner = joiners_.pop_front()) woken.push_back(std::move(joiner));
  }
  finished_cv_.notify_all();
  for (auto& joiner : woken) WaitList::grant(std::move(joiner));
}

asio::awaitable<void> TaskCore::wait_finished() {
  co_await joiners_.wait(nullptr, [this] { return finished_; });
}

void TaskCore::wait_finished_blocking() {
  std::unique_lock lock(mutex_);
  finished_cv_.wait(lock, [this] { return finished_; });
}

std::variant<Aborted, Crashed> TaskCore::classify(std::exception_ptr failure) const {
  // rethrow_exception needs a non-null pointer.
  if (!failure) failure = std::make_exception_ptr(std::logic_error("task ended without an outcome"));
  try {
    std::rethrow_exception(failure);
  } catch (const boost::system::system_error& e) {
    // Both tests are needed: operation_aborted without an abort request, say from a timer the body
    // cancelled itself, counts as a crash.
    if (abort_requested() && e.code() == asio::error::operation_aborted) return Aborted{};
    return Crashed{e.what(), failure};
  } catch (const std::exception& e) {
    return Crashed{e.what(), failure};
  } catch (...) {
    return Crashed{"unknown exception", failure};
  }
}

void ensure_not_on_worker(Runtime& runtime) {
  // Waiting on a worker for work that needs the workers can deadlock the runtime.
  if (Runtime::current() == &runtime)
    throw std::logic_error("runtime::block_on called on one of the runtime's workers");
}

void log_detached_crash(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    logging::error("runtime::spawn", "Detached task crashed: {}", e.what());
  } catch (...) {
    logging::error("runtime::spawn", "Detached task crashed: unknown exception");
  }
}

}  // namespace runtime::detail

namespace runtime {

AbortHandle::AbortHandle() = default;
AbortHandle::AbortHandle(std::shared_ptr<detail::TaskCore> core) : core_(std::move(core)) {}

void AbortHandle::abort() const {
  if (core_) core_->abort();
}

bool AbortHandle::is_finished() const { return !core_ || core_->finished(); }

}  // namespace runtime

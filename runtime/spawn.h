#pragma once
// Starting coroutines on the runtime, joining them and aborting them.
//
// Every task runs on a strand of its own, so its cancellation signal is only ever emitted on the
// executor that runs it. Aborting a task makes its next awaited operation end with
// operation_aborted; the exception unwinds the coroutine and its RAII guards run.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/system/system_error.hpp>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "runtime/abort_handle.h"
#include "runtime/runtime.h"
#include "runtime/wait_list.h"

namespace runtime {

// How a task ended. A task whose coroutine answers core::Result<T> carries its error text in the
// returned value; an exception that escapes the coroutine is a crash; an abort that unwound it is
// Aborted.
template <typename T>
struct Returned {
  T value;
};
template <>
struct Returned<void> {};
struct Aborted {};
struct Crashed {
  std::string what;
  std::exception_ptr exception;
};
template <typename T>
using JoinResult = std::variant<Returned<T>, Aborted, Crashed>;

namespace detail {

using TaskStrand = boost::asio::strand<boost::asio::io_context::executor_type>;

class TaskCore : public std::enable_shared_from_this<TaskCore> {
 public:
  explicit TaskCore(boost::asio::io_context& io);
  TaskCore(const TaskCore&) = delete;
  TaskCore& operator=(const TaskCore&) = delete;
  virtual ~TaskCore();

  TaskStrand& strand() { return strand_; }
  boost::asio::cancellation_slot slot() { return signal_.slot(); }

  void abort();
  bool abort_requested() const { return abort_requested_.load(std::memory_order_acquire); }
  bool finished() const;
  // Called on the strand once the outcome is stored; wakes every joiner.
  void finish();
  boost::asio::awaitable<void> wait_finished();
  void wait_finished_blocking();

  // Sorts an escaped exception into an abort (one the abort caused) or a crash.
  std::variant<Aborted, Crashed> classify(std::exception_ptr failure) const;

 private:
  TaskStrand strand_;
  boost::asio::cancellation_signal signal_;
  std::atomic<bool> abort_requested_{false};
  mutable std::mutex mutex_;
  std::condition_variable finished_cv_;
  bool finished_ = false;
  WaitList joiners_{mutex_};
};

template <typename T>
struct TaskState : TaskCore {
  using TaskCore::TaskCore;
  std::optional<JoinResult<T>> result;

  void store_failure(std::exception_ptr failure) {
    std::visit([this](auto&& end) { result.emplace(std::forward<decltype(end)>(end)); }, classify(std::move(failure)));
  }
};

template <typename T>
boost::asio::awaitable<void> run_task(boost::asio::awaitable<T> body, std::shared_ptr<TaskState<T>> state) {
  std::exception_ptr failure;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(body);
      state->result.emplace(Returned<void>{});
    } else {
      // Named first: g++ 12 destroys the members of an aggregate brace-initialised from a
      // co_await twice.
      T value = co_await std::move(body);
      state->result.emplace(Returned<T>{std::move(value)});
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) state->store_failure(std::move(failure));
}

void ensure_not_on_worker(Runtime& runtime);
void log_detached_crash(std::exception_ptr failure);

}  // namespace detail

// Dropping a join handle leaves the task running.
template <typename T>
class JoinHandle {
 public:
  explicit JoinHandle(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}

  // Waits for the task's end and hands over its outcome; join once.
  boost::asio::awaitable<JoinResult<T>> join() {
    co_await state_->wait_finished();
    co_return std::move(*state_->result);
  }
  AbortHandle abort_handle() const { return AbortHandle(state_); }
  void abort() const { state_->abort(); }
  bool is_finished() const { return state_->finished(); }

 private:
  std::shared_ptr<detail::TaskState<T>> state_;
};

// Starts the coroutine at once on the runtime and answers its handle.
template <typename T>
JoinHandle<T> spawn(Runtime& runtime, boost::asio::awaitable<T> body) {
  auto state = std::make_shared<detail::TaskState<T>>(runtime.io_context());
  boost::asio::co_spawn(
      state->strand(), detail::run_task<T>(std::move(body), state),
      boost::asio::bind_cancellation_slot(
          state->slot(), boost::asio::bind_executor(state->strand(), [state](std::exception_ptr failure) {
            // An abort that lands before the body starts never reaches run_task's handler.
            if (!state->result) state->store_failure(failure);
            state->finish();
          })));
  return JoinHandle<T>(std::move(state));
}

// Starts a coroutine that nobody joins; an exception escaping it is logged.
inline void spawn_detached(Runtime& runtime, boost::asio::awaitable<void> body) {
  boost::asio::co_spawn(boost::asio::make_strand(runtime.io_context()), std::move(body),
                        [](std::exception_ptr failure) {
                          if (failure) detail::log_detached_crash(failure);
                        });
}

// Runs a coroutine to its end from a thread that is not one of the runtime's workers (set-up,
// tests) and answers its value; a crash rethrows the exception, an abort throws
// operation_aborted.
template <typename T>
T block_on(Runtime& runtime, boost::asio::awaitable<T> body) {
  detail::ensure_not_on_worker(runtime);
  auto state = std::make_shared<detail::TaskState<T>>(runtime.io_context());
  boost::asio::co_spawn(state->strand(), detail::run_task<T>(std::move(body), state),
                        boost::asio::bind_executor(state->strand(), [state](std::exception_ptr failure) {
                          if (!state->result) state->store_failure(failure);
                          state->finish();
                        }));
  state->wait_finished_blocking();
  auto& result = *state->result;
  if (auto* crashed = std::get_if<Crashed>(&result)) std::rethrow_exception(crashed->exception);
  if (std::holds_alternative<Aborted>(result)) {
    throw boost::system::system_error(boost::asio::error::operation_aborted);
  }
  if constexpr (!std::is_void_v<T>) return std::move(std::get<Returned<T>>(result).value);
}

}  // namespace runtime

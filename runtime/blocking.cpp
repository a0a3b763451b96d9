#include "runtime/blocking.h"

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "runtime/runtime.h"

namespace runtime::detail {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;

struct BlockingOp : std::enable_shared_from_this<BlockingOp> {
  std::function<void(std::stop_token)> job;
  std::stop_source stop;
  std::exception_ptr failure;

  std::mutex mutex;
  bool done = false;
  bool cancelled = false;

  // Emplaced, never assigned: Boost 1.81's any_completion_handler move assignment recurses.
  std::optional<asio::any_completion_handler<void(error_code)>> handler;
  asio::any_io_executor executor;
  asio::cancellation_slot slot;
};

// Runs on the awaiting coroutine's executor, where the op's completion also clears the slot.
struct CancelBlocking {
  BlockingOp* op;  // alive: the suspended coroutine holds it
  void operator()(asio::cancellation_type type) {
    if (type == asio::cancellation_type::none) return;
    std::lock_guard lock(op->mutex);
    if (op->done) return;
    op->cancelled = true;
    op->stop.request_stop();
  }
};

void run_job(const std::shared_ptr<BlockingOp>& op) {
  try {
    op->job(op->stop.get_token());
  } catch (...) {
    op->failure = std::current_exception();
  }
  op->job = nullptr;  // what the job captured goes now, on the pool
  bool cancelled = false;
  {
    std::lock_guard lock(op->mutex);
    op->done = true;
    cancelled = op->cancelled;
  }
  error_code ec = cancelled ? error_code(asio::error::operation_aborted) : error_code();
  auto executor = op->executor;
  asio::post(executor, [op, ec] {
    if (op->slot.is_connected()) op->slot.clear();
    auto handler = std::move(*op->handler);
    op->handler.reset();
    std::move(handler)(ec);
  });
}

// Posted to the pool. If the pool is stopped before the job runs, the completion (which owns the
// awaiting coroutine, which owns the op) is dropped here so the cycle does not leak.
struct JobRunner {
  std::shared_ptr<BlockingOp> op;
  JobRunner(std::shared_ptr<BlockingOp> o) : op(std::move(o)) {}
  JobRunner(JobRunner&&) noexcept = default;
  JobRunner& operator=(JobRunner&&) noexcept = default;
  ~JobRunner() {
    if (op) op->handler.reset();
  }
  void operator()() {
    auto taken = std::move(op);
    run_job(taken);
  }
};

// Trivially copyable on purpose (see run_blocking).
struct BlockingInitiation {
  BlockingOp* op;
  asio::thread_pool* pool;

  template <typename Handler>
  void operator()(Handler&& handler) const {
    op->slot = asio::get_associated_cancellation_slot(handler);
    op->executor = asio::get_associated_executor(handler);
    op->handler.emplace(std::forward<Handler>(handler));
    if (op->slot.is_connected()) op->slot.template emplace<CancelBlocking>(CancelBlocking{op});
    asio::post(*pool, JobRunner(op->shared_from_this()));
  }
};

}  // namespace

asio::awaitable<void> run_blocking(std::function<void(std::stop_token)> job) {
  auto cancellation = co_await asio::this_coro::cancellation_state;
  if (cancellation.cancelled() != asio::cancellation_type::none) {
    throw boost::system::system_error(asio::error::operation_aborted);
  }
  Runtime* runtime = Runtime::current();
  if (runtime == nullptr) throw std::logic_error("runtime::blocking awaited outside the runtime's workers");

  auto op = std::make_shared<BlockingOp>();
  op->job = std::move(job);
  // Named, not a temporary in the co_await: g++ 12 destroys aggregate temporaries with
  // non-trivial members twice there.
  BlockingInitiation initiation{op.get(), &runtime->blocking_pool()};
  co_await asio::async_initiate<decltype(asio::use_awaitable), void(error_code)>(initiation, asio::use_awaitable);
  if (op->failure) std::rethrow_exception(op->failure);
}

}  // namespace runtime::detail

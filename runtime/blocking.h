#pragma once
// Running blocking work on the runtime's blocking pool from a coroutine.
#include <boost/asio/awaitable.hpp>

#include <concepts>
#include <functional>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

namespace runtime {
namespace detail {

// Runs `job` on the blocking pool of the calling worker's runtime and resumes on the caller's
// executor once it has returned. A cancellation requests the job's stop and still waits for it
// to return (it may use what the caller owns), then ends the await with operation_aborted.
boost::asio::awaitable<void> run_blocking(std::function<void(std::stop_token)> job);

template <typename F>
struct BlockingResult {
  using type = std::invoke_result_t<F&>;
};
template <typename F>
  requires std::invocable<F&, std::stop_token>
struct BlockingResult<F> {
  using type = std::invoke_result_t<F&, std::stop_token>;
};

template <typename F>
decltype(auto) call_blocking(F& fn, std::stop_token stop) {
  if constexpr (std::invocable<F&, std::stop_token>) {
    return fn(std::move(stop));
  } else {
    return fn();
  }
}

}  // namespace detail

// Runs `fn` (taking a std::stop_token or nothing) on the blocking pool and answers its result on
// the runtime. A long job should check the stop token at each chunk: an abort of the awaiting
// task requests the stop, waits for the job to return and then ends with operation_aborted. An
// exception thrown by `fn` is rethrown to the awaiting coroutine.
template <typename F>
boost::asio::awaitable<typename detail::BlockingResult<F>::type> blocking(F fn) {
  using R = typename detail::BlockingResult<F>::type;
  // The jobs are named before the co_await: g++ 12 destroys closure temporaries with non-trivial
  // captures twice when they sit in a co_await expression.
  if constexpr (std::is_void_v<R>) {
    std::function<void(std::stop_token)> job = [fn = std::move(fn)](std::stop_token stop) mutable {
      detail::call_blocking(fn, std::move(stop));
    };
    co_await detail::run_blocking(std::move(job));
  } else {
    // The await ends only after the job has returned, so the job may write into this frame.
    std::optional<R> result;
    std::function<void(std::stop_token)> job = [&result, fn = std::move(fn)](std::stop_token stop) mutable {
      result.emplace(detail::call_blocking(fn, std::move(stop)));
    };
    co_await detail::run_blocking(std::move(job));
    co_return std::move(*result);
  }
}

}  // namespace runtime

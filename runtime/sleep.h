#pragma once
// Timers for coroutines.
#include <boost/asio/awaitable.hpp>

#include <chrono>

namespace runtime {

// Suspends the calling coroutine for `duration`. An abort ends it early with operation_aborted.
boost::asio::awaitable<void> sleep(std::chrono::steady_clock::duration duration);

}  // namespace runtime

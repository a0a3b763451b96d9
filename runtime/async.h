#pragma once
// Everything a coroutine on the runtime uses: spawning, joining and aborting tasks, timers, the
// blocking pool and the awaitable primitives.
#include <boost/asio/awaitable.hpp>

#include "runtime/async_mutex.h"
#include "runtime/blocking.h"
#include "runtime/bounded_channel.h"
#include "runtime/runtime.h"
#include "runtime/semaphore.h"
#include "runtime/sleep.h"
#include "runtime/spawn.h"
#include "runtime/watch.h"

namespace runtime {

template <typename T = void>
using Awaitable = boost::asio::awaitable<T>;

}  // namespace runtime

#pragma once
// How a list or smart-list command runs its store work: on the pool's one connection, on the
// blocking pool, while the command holds the `database` lock (taken by the caller, released by it
// after any failure has been logged).
#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/result.h"
#include "database/sql/pool.h"
#include "runtime/async_mutex.h"
#include "runtime/blocking.h"

namespace quorvel_client_lib::commands {

using DatabaseState = runtime::AsyncMutex<::database::sql::Pool>;

// Runs `work(connection)`. A connection that cannot be had fails as the store's first statement
// would: `first_phrase` + the pool's text.
template <class F>
boost::asio::awaitable<std::invoke_result_t<F&, ::database::sql::Connection&>> run_store(::database::sql::Pool& pool,
                                                                                         std::string_view first_phrase,
                                                                                         F work) {
  using R = std::invoke_result_t<F&, ::database::sql::Connection&>;
  auto connection = co_await pool.acquire();
  if (!connection) co_return R(core::fail(std::string(first_phrase) + connection.error()));
  ::database::sql::Connection& c = **connection;
  // Named before the co_await (see runtime/blocking.h).
  auto job = [&work, &c] { return work(c); };
  R result = co_await runtime::blocking(std::move(job));
  co_return result;
}

}  // namespace quorvel_client_lib::commands

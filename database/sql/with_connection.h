#pragma once
// Running a store call on the blocking pool with the pool's connection, given back afterwards.
#include <boost/asio/awaitable.hpp>

#include <string>
#include <type_traits>
#include <utility>

#include "database/sql/pool.h"
#include "runtime/blocking.h"

namespace database::sql {

// Runs `work(connection)` on the blocking pool. When no connection can be had, answers
// `on_no_connection(error text)`.
template <class Work, class OnNoConnection>
auto with_connection(const Pool& pool, Work work, OnNoConnection on_no_connection)
    -> boost::asio::awaitable<std::invoke_result_t<Work&, Connection&>> {
  using R = std::invoke_result_t<Work&, Connection&>;
  auto connection = co_await pool.acquire();
  if (!connection) co_return on_no_connection(std::move(connection.error()));
  Connection* c = &connection->get();
  // Named before the co_await (see runtime/blocking.h); the job only uses what this frame owns.
  auto job = [&work, c] { return work(*c); };
  R result = co_await runtime::blocking(std::move(job));
  co_return result;
}

// The same for a `work` that answers a core::Result: no connection fails with the pool's text.
template <class Work>
auto with_connection(const Pool& pool, Work work) -> boost::asio::awaitable<std::invoke_result_t<Work&, Connection&>> {
  using R = std::invoke_result_t<Work&, Connection&>;
  auto on_no_connection = [](std::string error) -> R { return std::unexpected(std::move(error)); };
  R result = co_await with_connection(pool, std::move(work), on_no_connection);
  co_return result;
}

}  // namespace database::sql

#pragma once
// Running a store call on the blocking pool with the pool's one connection.
#include <boost/asio/awaitable.hpp>

#include <string>
#include <type_traits>
#include <utility>

#include "database/sql/pool.h"
#include "runtime/blocking.h"

namespace zindo {

// `work(connection)` answers a core::Result; no connection answers the pool's text.
template <class Work>
auto on_connection(const database::sql::Pool& pool, Work work)
    -> boost::asio::awaitable<std::invoke_result_t<Work&, database::sql::Connection&>> {
  using R = std::invoke_result_t<Work&, database::sql::Connection&>;
  auto connection = co_await pool.acquire();
  if (!connection) {
    R failed = std::unexpected(std::move(connection.error()));
    co_return failed;
  }
  database::sql::Connection* c = &connection->get();
  auto job = [&work, c] { return work(*c); };
  R result = co_await runtime::blocking(std::move(job));
  co_return result;
}

}  // namespace zindo

/*
 * Opens the pool, migrates its schema and logs the outcome, with the first error passed up through
 * both coroutines in place of the pool.
 */
#include "database/database.h"

#include "database/connection.h"
#include "database/schema/schema.h"
#include "logging/log.h"
#include "logging/path_text.h"
#include "runtime/blocking.h"

namespace database {

boost::asio::awaitable<core::Result<sql::Pool>> init_database(std::filesystem::path path) {
  // The lambda holds `path` by reference, which works because the parameter lives in this
  // coroutine's frame until the awaited call is done.
  auto pool = co_await runtime::blocking([&] { return connection::open_database(path); });
  if (!pool) co_return std::unexpected(std::move(pool.error()));
  if (auto migrated = co_await schema::migrate(*pool); !migrated) {
    co_await pool->close();
    co_return std::unexpected(std::move(migrated.error()));
  }
  co_return std::move(*pool);
}

boost::asio::awaitable<core::Result<sql::Pool>> connect_database_task(std::filesystem::path path) {
  constexpr std::string_view kTarget = "quorvel_client_lib";
  // Logged before the next statement moves `path` away.
  logging::info(kTarget, "Database path: {}", logging::path_text(path));
  auto pool = co_await init_database(std::move(path));
  if (!pool) {
    logging::error(kTarget, "Failed to get database pool: {}", pool.error());
    co_return pool;
  }
  logging::info(kTarget, "Successfully initialized database");
  co_return pool;
}

}  // namespace database

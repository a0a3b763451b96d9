#include "database/schema/schema.h"
#include "runtime/blocking.h"

namespace database::schema {

boost::asio::awaitable<core::Result<void>> migrate(const sql::Pool& pool) {
  auto connection = co_await pool.acquire();
  if (!connection) co_return std::unexpected(std::move(connection.error()));
  // The runner needs no lock of its own: set-up runs it before anything else uses the database.
  co_return co_await runtime::blocking([&] { return migrate(**connection); });
}

}  // namespace database::schema

/*
 * Tells whether the user's newest agreed terms version is older than the required one, and records
 * agreement to the required one. Both bodies hand their statement to on_own_connection, which
 * borrows a pooled connection and awaits the blocking work.
 */
#include "app/commands/tos/commands.h"

#include "app/commands/common.h"
#include "database/tos/common.h"

namespace app::commands::tos {
namespace {

// The database lock is held only while the connection is taken; the statement runs outside it.
template <class Work>
auto on_own_connection(DatabaseState& database, Work work)
    -> boost::asio::awaitable<std::invoke_result_t<Work&, ::database::sql::Connection&>> {
  using R = std::invoke_result_t<Work&, ::database::sql::Connection&>;
  auto pool = co_await database.lock();
  auto connection = co_await pool->acquire();
  pool.unlock();
  if (!connection) co_return R(core::fail("Failed to acquire database connection: " + connection.error()));
  ::database::sql::Connection* c = &connection->get();
  // The job only refers to work and the connection; both stay alive in this frame because the
  // result is awaited before returning.
  auto job = [&work, c] { return work(*c); };
  R result = co_await runtime::blocking(std::move(job));
  co_return result;
}

}  // namespace

boost::asio::awaitable<core::Result<bool>> is_required_to_agree_latest_tos_body(DatabaseState& database) {
  auto work = [](::database::sql::Connection& c) { return ::database::tos::get_latest_agreed_tos_version(c); };
  core::Result<std::optional<std::int64_t>> agreed = co_await on_own_connection(database, std::move(work));
  if (!agreed) co_return core::fail(agreed.error());
  // With 1 required, no agreement or a highest of 0 gives true; 1 or 2 gives false.
  co_return !*agreed || **agreed < LATEST_TOS_VERSION;
}

boost::asio::awaitable<core::Result<void>> agree_latest_tos_body(DatabaseState& database) {
  auto work = [](::database::sql::Connection& c) {
    // Versions are unique in the table, so agreeing twice returns an error.
    return ::database::tos::insert_tos_agreement(c, LATEST_TOS_VERSION);
  };
  core::Result<void> done = co_await on_own_connection(database, std::move(work));
  co_return done;
}

}  // namespace app::commands::tos

/*
 * Reads the preference from the shared record in memory and writes it to the database first, so
 * that memory never runs ahead of what is stored. A write compares the path, runs the transaction
 * in store_preference and then replaces the shared record, in that order. Whether set-up is still
 * to come is asked of the database instead, by counting stored rows.
 */
#include "app/commands/preference/common.h"

#include "app/commands/common.h"
#include "app/commands/preference/paths.h"
#include "app/commands/preference/store.h"
#include "database/preference.h"
#include "logging/log.h"

namespace app::commands::preference {

using model::preference::Preference;

constexpr std::string_view kLogTarget = "quorvel_client_lib::commands::preference::common";
constexpr std::string_view kPathChangeRefused = "Item directory path cannot be changed via set_preference command.";

boost::asio::awaitable<core::Result<Preference>> get_preference_body(PreferenceState& shared) {
  auto guard = co_await shared.lock();
  Preference copy = *guard;
  co_return copy;
}

boost::asio::awaitable<core::Result<void>> set_preference_body(PreferenceState& shared, DatabaseState& database,
                                                               Preference preference) {
  // Compared by components: with /a/Items in use, /a/Items/ passes and /a/Items2 is refused.
  const std::filesystem::path current = co_await copy_item_directory(shared);
  if (!paths::paths_equal(current, preference.item_directory_path)) {
    logging::error(kLogTarget, "{}", kPathChangeRefused);
    co_return core::fail(std::string(kPathChangeRefused));
  }
  // With false, a failed save is only answered; failures to begin or commit are still logged.
  core::Result<void> stored = co_await store_preference(database, preference, {kLogTarget, false});
  if (!stored) co_return stored;
  // Committed: only now does the shared record follow.
  auto guard = co_await shared.lock();
  *guard = std::move(preference);
  co_return core::Result<void>{};
}

boost::asio::awaitable<core::Result<bool>> requires_initial_setup_body(DatabaseState& database) {
  auto pool = co_await database.lock();
  auto connection = co_await pool->acquire();
  pool.unlock();  // the query runs on the held connection, outside the lock
  if (!connection) co_return core::fail("Failed to acquire database connection: " + connection.error());
  ::database::sql::Connection* c = &connection->get();
  auto job = [c] { return ::database::preference::count_preferences(*c); };
  core::Result<int64_t> count = co_await runtime::blocking(std::move(job));
  if (!count) {
    logging::error(kLogTarget, "Failed to count records: {}", count.error());
    co_return core::fail(count.error());
  }
  // One stored row is enough to answer false, whichever of its fields were chosen.
  co_return *count <= 0;
}

}  // namespace app::commands::preference

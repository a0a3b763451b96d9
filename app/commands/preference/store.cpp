/*
 * Runs begin, save and commit as one job on one connection, so a preference is stored whole or not
 * at all. Every failure returns its text to the caller, and the shared record is not touched here.
 */
#include "app/commands/preference/store.h"

#include "database/preference.h"
#include "database/sql/transaction.h"
#include "logging/log.h"

namespace app::commands::preference {

boost::asio::awaitable<core::Result<void>> store_preference(DatabaseState& database,
                                                            const model::preference::Preference& preference,
                                                            StoreLogging log) {
  // Held until the coroutine ends, so the database state stays locked through the whole
  // transaction.
  auto pool = co_await database.lock();
  auto work = [&preference, log](::database::sql::Connection& c) -> core::Result<void> {
    auto transaction = ::database::sql::Transaction::begin(c);
    if (!transaction) {
      logging::error(log.target, "Failed to begin transaction: {}", transaction.error());
      return core::fail(transaction.error());
    }
    // Saving goes through the same connection that began the transaction; on another one it would
    // fall outside it.
    if (auto saved = ::database::preference::save_preference(c, preference); !saved) {
      if (log.log_save_failure) logging::error(log.target, "Failed to set preference: {}", saved.error());
      return saved;  // the transaction rolls back as it goes
    }
    if (auto committed = transaction->commit(); !committed) {
      logging::error(log.target, "Failed to commit transaction: {}", committed.error());
      return core::fail(committed.error());
    }
    return {};
  };
  // Getting no connection is reported with the same phrase as a failed begin.
  auto on_no_connection = [log](std::string error) -> core::Result<void> {
    logging::error(log.target, "Failed to begin transaction: {}", error);
    return core::fail(std::move(error));
  };
  core::Result<void> stored = co_await with_connection(*pool, std::move(work), std::move(on_no_connection));
  co_return stored;
}

}  // namespace app::commands::preference

/*
 * Renames one user-described item: the coroutine takes the database lock, runs the rename through
 * run_store, logs a failure with its arguments and hands the result back unchanged.
 */
#include "app/commands/items/update.h"

#include "app/commands/common.h"
#include "database/items/update.h"
#include "logging/log.h"

namespace app::commands::items {

constexpr std::string_view kLogTarget = "quorvel_client_lib::commands::items::update";

boost::asio::awaitable<core::Result<void>> update_user_item_name_body(DatabaseState& database, std::string user_item_id,
                                                                      std::string name) {
  auto pool = co_await database.lock();
  // Capturing by reference works only because this frame owns both strings and stays suspended
  // until run_store finishes.
  auto work = [&](::database::sql::Connection& c) {
    return ::database::items::rename_user_item(c, user_item_id, name);
  };
  core::Result<void> done = co_await run_store(*pool, "Failed to update user item name: ", std::move(work));
  if (!done) {
    logging::error(kLogTarget, "Failed to update user item name: {} ( user_item_id: {}, name: {} )", done.error(),
                   user_item_id, name);
  }
  co_return done;
}

}  // namespace app::commands::items

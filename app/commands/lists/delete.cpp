/*
 * Removes an item's membership of a list, or a whole list, by running the store function under the
 * database lock and logging a failure before returning it. Deleting a list leaves the registered
 * items it held in place.
 */
#include "app/commands/lists/delete.h"

#include "app/commands/common.h"
#include "database/lists/delete.h"
#include "logging/log.h"

namespace app::commands::lists {

using model::describe::debug_text;

constexpr std::string_view kLogTarget = "quorvel_client_lib::commands::lists::delete";

// Removing an item that is not in the list counts as success, so the call can be repeated.
boost::asio::awaitable<core::Result<void>> remove_item_from_list_body(DatabaseState& db, int64_t list_id,
                                                                      std::string item_id) {
  auto pool = co_await db.lock();
  // list_id and item_id live in this frame, which stays suspended until run_store is done, so the
  // references stay valid.
  auto work = [&](::database::sql::Connection& c) {
    return ::database::lists::remove_item_from_list(c, list_id, item_id);
  };
  core::Result<void> done = co_await run_store(*pool, ::database::lists::kRemoveListItemFailed, std::move(work));
  if (!done)
    logging::error(kLogTarget, "Failed to remove item from list: {} ( list_id: {}, item_id: {} )", done.error(),
                   list_id, debug_text(item_id));
  co_return done;
}

// An id with no list also succeeds.
boost::asio::awaitable<core::Result<void>> delete_list_by_id_body(DatabaseState& db, int64_t list_id) {
  auto pool = co_await db.lock();
  auto work = [list_id](::database::sql::Connection& c) { return ::database::lists::delete_list_by_id(c, list_id); };
  core::Result<void> done = co_await run_store(*pool, ::database::lists::kDeleteListFailed, std::move(work));
  if (!done) logging::error(kLogTarget, "Failed to delete list: {} ( list_id: {} )", done.error(), list_id);
  co_return done;
}

}  // namespace app::commands::lists

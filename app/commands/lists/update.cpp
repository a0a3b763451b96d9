/*
 * Changes a list's title, description or both under the database lock. An absent field is left as
 * stored, and with both absent the call succeeds without reaching the store.
 */
#include "app/commands/lists/update.h"

#include "app/commands/common.h"
#include "database/lists/update.h"
#include "logging/log.h"

namespace app::commands::lists {

using model::describe::debug_text;

constexpr std::string_view kLogTarget = "quorvel_client_lib::commands::lists::update";

boost::asio::awaitable<core::Result<void>> update_list_title_and_description_body(
    DatabaseState& db, int64_t list_id, std::optional<std::string> title, std::optional<std::string> description) {
  // Locked before the check below, so even a call that changes nothing waits its turn.
  auto pool = co_await db.lock();
  // Nothing to change: no statement, so no connection either.
  if (!title && !description) co_return core::Result<void>{};
  auto work = [&](::database::sql::Connection& c) {
    return ::database::lists::update_list_title_and_description(c, list_id, title, description);
  };
  core::Result<void> done = co_await run_store(*pool, ::database::lists::kUpdateListFailed, std::move(work));
  // A title of x with no description logs as title: Some("x"), description: None.
  if (!done)
    logging::error(kLogTarget,
                   "Failed to update list title and description: {} ( list_id: {}, title: {}, description: {} )",
                   done.error(), list_id, debug_text(title), debug_text(description));
  co_return done;
}

}  // namespace app::commands::lists

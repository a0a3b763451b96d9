/*
 * Changes a smart list in two separate ways: its title and description, or its whole criteria.
 * Both coroutines take the database lock first and hold it to their end, pass the store call
 * through run_store, and log a failure with the arguments that caused it. Success carries no
 * value, so a caller cannot tell from it whether a title edit matched a list.
 */
#include "app/commands/smart_lists/update.h"

#include "app/commands/common.h"
#include "database/smart_lists/create.h"
#include "database/smart_lists/update.h"
#include "logging/log.h"

namespace app::commands::smart_lists {

using model::describe::debug_text;
using model::smart_lists::SmartListCriteria;

constexpr std::string_view kLogTarget = "quorvel_client_lib::commands::smart_lists::update";

boost::asio::awaitable<core::Result<void>> update_smart_list_title_and_description_body(
    DatabaseState& db, int64_t id, std::optional<std::string> title, std::optional<std::string> description) {
  // Even a call with nothing to change waits for this lock first.
  auto pool = co_await db.lock();
  // Nothing to change: no statement, so no connection either.
  if (!title && !description) co_return core::Result<void>{};
  // An absent title or description is passed on as nullopt and keeps the stored one.
  auto work = [&](::database::sql::Connection& c) {
    return ::database::smart_lists::update_smart_list_title_and_description(c, id, title, description);
  };
  core::Result<void> done = co_await run_store(*pool, ::database::smart_lists::kUpdateSmartListFailed, std::move(work));
  if (!done)
    logging::error(kLogTarget,
                   "Failed to update smart list title and description: {} ( id: {}, title: {}, description: {} )",
                   done.error(), id, debug_text(title), debug_text(description));
  co_return done;
}

// Fails when the id has no criteria, for example id 5 in the tests, whereas the title edit lets an
// unknown id pass.
boost::asio::awaitable<core::Result<void>> update_smart_list_criteria_body(DatabaseState& db, int64_t id,
                                                                           SmartListCriteria criteria) {
  auto pool = co_await db.lock();
  auto work = [&](::database::sql::Connection& c) {
    return ::database::smart_lists::update_smart_list_criteria(c, id, criteria);
  };
  core::Result<void> done =
      co_await run_store(*pool, ::database::smart_lists::kBeginTransactionFailed, std::move(work));
  if (!done)
    logging::error(kLogTarget, "Failed to update smart list criteria: {} ( id: {}, criteria: {} )", done.error(), id,
                   debug_text(criteria));
  co_return done;
}

}  // namespace app::commands::smart_lists

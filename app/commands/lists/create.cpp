/*
 * Creates a list and adds items to one, with the same steps in both coroutines: take the database
 * lock, run the store function through run_store, log a failure with its arguments, return the
 * result. The lock guard lives until the coroutine ends, so logging still happens under it.
 */
#include "app/commands/lists/create.h"

#include "app/commands/common.h"
#include "database/lists/create.h"
#include "logging/log.h"
#include "model/params.h"

namespace app::commands::lists {

using model::describe::debug_text;

constexpr std::string_view kLogTarget = "quorvel_client_lib::commands::lists::create";

boost::asio::awaitable<core::Result<int64_t>> create_list_body(DatabaseState& db,
                                                               model::params::CreateListParams params) {
  auto pool = co_await db.lock();
  // The reference into params holds because the parameter lives in this frame, which outlasts the
  // awaited run_store.
  auto work = [&params](::database::sql::Connection& c) {
    return ::database::lists::create_list(c, params.title, params.description);
  };
  core::Result<int64_t> id = co_await run_store(*pool, ::database::lists::kInsertListFailed, std::move(work));
  if (!id)
    logging::error(kLogTarget, "Failed to create list: {} ( title: {}, description: {} )", id.error(),
                   debug_text(params.title), debug_text(params.description));
  co_return id;
}

boost::asio::awaitable<core::Result<void>> add_items_to_list_body(DatabaseState& db,
                                                                  model::params::AddItemsToListParams params) {
  auto pool = co_await db.lock();
  auto work = [&params](::database::sql::Connection& c) {
    // An id that names no registered item fails the whole call, and none of the other ids is
    // added.
    return ::database::lists::add_items_to_list(c, params.list_id, params.item_ids);
  };
  core::Result<void> done = co_await run_store(*pool, ::database::lists::kInsertListItemsFailed, std::move(work));
  if (!done)
    logging::error(kLogTarget, "Failed to add items to list: {} ( list_id: {}, item_ids: {} )", done.error(),
                   params.list_id, debug_text(params.item_ids));
  co_return done;
}

}  // namespace app::commands::lists

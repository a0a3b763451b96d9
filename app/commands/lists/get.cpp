/*
 * Reads lists and their items for the command layer. Each of the three coroutines locks the
 * database, passes a store query to run_store with the phrase for that query, logs a failure and
 * returns the result as it came. The lock is held until the coroutine ends.
 */
#include "app/commands/lists/get.h"

#include "app/commands/common.h"
#include "database/lists/get.h"
#include "logging/log.h"

namespace app::commands::lists {

constexpr std::string_view kLogTarget = "quorvel_client_lib::commands::lists::get";

// A missing list is a success holding nullopt, not an error, so callers must test both the Result
// and the optional.
boost::asio::awaitable<core::Result<std::optional<model::lists::List>>> get_list_by_id_body(DatabaseState& db,
                                                                                            int64_t list_id) {
  auto pool = co_await db.lock();
  auto work = [list_id](::database::sql::Connection& c) { return ::database::lists::get_list_by_id(c, list_id); };
  core::Result<std::optional<model::lists::List>> list =
      co_await run_store(*pool, ::database::lists::kFetchListFailed, std::move(work));
  if (!list) logging::error(kLogTarget, "Failed to get list by id: {} ( list_id: {} )", list.error(), list_id);
  co_return list;
}

boost::asio::awaitable<core::Result<std::vector<model::lists::List>>> get_all_lists_body(DatabaseState& db) {
  auto pool = co_await db.lock();
  // A row whose date cannot be parsed is logged by the store and left out, while the single-list
  // read returns the same fault as an error.
  auto work = [](::database::sql::Connection& c) { return ::database::lists::get_all_lists(c); };
  core::Result<std::vector<model::lists::List>> lists =
      co_await run_store(*pool, ::database::lists::kFetchListsFailed, std::move(work));
  if (!lists) logging::error(kLogTarget, "Failed to get all lists: {}", lists.error());
  co_return lists;
}

// An unknown list id gives an empty vector, the same answer as for an empty list.
boost::asio::awaitable<core::Result<std::vector<model::items::Item>>> get_all_list_items_body(DatabaseState& db,
                                                                                              int64_t list_id) {
  auto pool = co_await db.lock();
  auto work = [list_id](::database::sql::Connection& c) { return ::database::lists::get_all_list_items(c, list_id); };
  core::Result<std::vector<model::items::Item>> items =
      co_await run_store(*pool, ::database::lists::kFetchListItemsFailed, std::move(work));
  if (!items) logging::error(kLogTarget, "Failed to get all list items: {} ( list_id: {} )", items.error(), list_id);
  co_return items;
}

}  // namespace app::commands::lists

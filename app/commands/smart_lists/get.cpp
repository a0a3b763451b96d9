/*
 * Reads one smart list by id, or all of them, with or without their criteria. Both coroutines
 * follow one path: lock the database state, wrap the store call in a lambda, await run_store, log
 * a failure with its arguments, and return the result unchanged. The guard is a local, so it is
 * held until the coroutine ends.
 */
#include "app/commands/smart_lists/get.h"

#include "app/commands/common.h"
#include "database/smart_lists/get.h"
#include "logging/log.h"

namespace app::commands::smart_lists {

using model::smart_lists::SmartList;

constexpr std::string_view kLogTarget = "quorvel_client_lib::commands::smart_lists::get";

boost::asio::awaitable<core::Result<std::optional<SmartList>>> get_smart_list_by_id_body(DatabaseState& db,
                                                                                         int64_t smart_list_id,
                                                                                         bool omit_criteria) {
  auto pool = co_await db.lock();
  // Copies the id and the flag, so the lambda can be moved into run_store without pointing back at
  // this frame.
  auto work = [=](::database::sql::Connection& c) {
    return ::database::smart_lists::get_smart_list_by_id(c, smart_list_id, omit_criteria);
  };
  core::Result<std::optional<SmartList>> list =
      co_await run_store(*pool, ::database::smart_lists::kFetchSmartListFailed, std::move(work));
  // An id that matches nothing is a success holding nullopt, so it is answered as null and not
  // logged.
  if (!list)
    logging::error(kLogTarget, "Failed to get smart list by id: {} ( smart_list_id: {}, omit_criteria: {} )",
                   list.error(), smart_list_id, omit_criteria);
  co_return list;
}

boost::asio::awaitable<core::Result<std::vector<SmartList>>> get_all_smart_lists_body(DatabaseState& db,
                                                                                      bool omit_criteria) {
  auto pool = co_await db.lock();
  auto work = [=](::database::sql::Connection& c) {
    return ::database::smart_lists::get_all_smart_lists(c, omit_criteria);
  };
  core::Result<std::vector<SmartList>> lists =
      co_await run_store(*pool, ::database::smart_lists::kFetchSmartListFailed, std::move(work));
  if (!lists)
    logging::error(kLogTarget, "Failed to get all smart lists: {} ( omit_criteria: {} )", lists.error(), omit_criteria);
  co_return lists;
}

}  // namespace app::commands::smart_lists

/*
 * Deletes one smart list by id under the database lock and answers whether a list was removed,
 * logging only when the call itself fails.
 */
#include "app/commands/smart_lists/delete.h"

#include "app/commands/common.h"
#include "database/smart_lists/delete.h"
#include "logging/log.h"

namespace app::commands::smart_lists {

constexpr std::string_view kLogTarget = "quorvel_client_lib::commands::smart_lists::delete";

boost::asio::awaitable<core::Result<bool>> delete_smart_list_by_id_body(DatabaseState& db, int64_t smart_list_id) {
  auto pool = co_await db.lock();
  auto work = [smart_list_id](::database::sql::Connection& c) {
    return ::database::smart_lists::delete_smart_list_by_id(c, smart_list_id);
  };
  core::Result<bool> deleted =
      co_await run_store(*pool, ::database::smart_lists::kDeleteSmartListFailed, std::move(work));
  // This tests the result, not the bool inside it: deleting id 1 twice answers true, then false,
  // and neither call is logged.
  if (!deleted)
    logging::error(kLogTarget, "Failed to delete smart list: {} ( smart_list_id: {} )", deleted.error(), smart_list_id);
  co_return deleted;
}

}  // namespace app::commands::smart_lists

/*
 * Stores a new smart list and answers its id, logging a failed call with its arguments before the
 * error goes back to the caller.
 */
#include "app/commands/smart_lists/create.h"

#include "app/commands/common.h"
#include "database/smart_lists/create.h"
#include "logging/log.h"

namespace app::commands::smart_lists {

using model::describe::debug_text;
using model::smart_lists::SmartListCriteria;

constexpr std::string_view kLogTarget = "quorvel_client_lib::commands::smart_lists::create";

boost::asio::awaitable<core::Result<int64_t>> create_smart_list_body(DatabaseState& db, std::string title,
                                                                     std::optional<std::string> description,
                                                                     SmartListCriteria criteria) {
  auto pool = co_await db.lock();
  // The captures are references into the coroutine frame, which stays alive while run_store is
  // awaited. Moving work moves only those references, so title, description and criteria can still
  // be printed in the log line.
  auto work = [&](::database::sql::Connection& c) {
    return ::database::smart_lists::create_smart_list(c, title, description, criteria);
  };
  core::Result<int64_t> id =
      co_await run_store(*pool, ::database::smart_lists::kBeginTransactionFailed, std::move(work));
  if (!id)
    logging::error(kLogTarget, "Failed to create smart list: {} ( title: {}, description: {}, criteria: {} )",
                   id.error(), debug_text(title), debug_text(description), debug_text(criteria));
  co_return id;
}

}  // namespace app::commands::smart_lists

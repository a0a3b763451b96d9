/*
 * Fetches the notifications through run_store under the database lock, then logs a failure and
 * returns the result.
 */
#include "app/commands/notification/commands.h"

#include "app/commands/common.h"
#include "database/notification/common.h"
#include "logging/log.h"

namespace app::commands::notification {

using model::notification::Notification;

constexpr std::string_view kLogTarget = "quorvel_client_lib::commands::notification::get";

// The listing and the clean-up run under one hold of the database lock.
boost::asio::awaitable<core::Result<std::vector<Notification>>> get_notifications_body(DatabaseState& database) {
  auto pool = co_await database.lock();
  auto work = [](::database::sql::Connection& c) { return ::database::notification::fetch_notifications(c); };
  core::Result<std::vector<Notification>> listed =
      co_await run_store(*pool, "Failed to get notifications: ", std::move(work));
  // Released before logging, so other commands need not wait for it. The pool must not be used
  // past this point; listed is a separate value and stays usable.
  pool.unlock();
  if (!listed) logging::error(kLogTarget, "Failed to get notifications: {}", listed.error());
  co_return listed;
}

}  // namespace app::commands::notification

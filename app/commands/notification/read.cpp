/*
 * Marks one notification or all of them as read. Both coroutines hold the database lock only for
 * the store call, release it, then log a failure and return the result.
 */
#include "app/commands/notification/commands.h"

#include "app/commands/common.h"
#include "database/notification/read.h"
#include "logging/log.h"

namespace app::commands::notification {

constexpr std::string_view kLogTarget = "quorvel_client_lib::commands::notification::read";

boost::asio::awaitable<core::Result<void>> mark_notification_as_read_body(DatabaseState& database,
                                                                          std::int64_t notification_id) {
  auto pool = co_await database.lock();
  auto work = [notification_id](::database::sql::Connection& c) {
    return ::database::notification::mark_notification_read(c, notification_id);
  };
  core::Result<void> done = co_await run_store(*pool, "Failed to mark as read: ", std::move(work));
  // Unlocking by hand ends the hold before the log call; pool must not be touched afterwards.
  pool.unlock();
  // If no connection can be had, the two phrases stack: "Failed to mark notification as read:
  // Failed to mark as read: " and then the pool's text.
  if (!done)
    logging::error(kLogTarget, "Failed to mark notification as read: {} ( notification_id: {})", done.error(),
                   notification_id);
  co_return done;
}

boost::asio::awaitable<core::Result<void>> mark_all_notifications_as_read_body(DatabaseState& database) {
  auto pool = co_await database.lock();
  auto work = [](::database::sql::Connection& c) { return ::database::notification::mark_all_notifications_read(c); };
  core::Result<void> done = co_await run_store(*pool, "Failed to mark as read all: ", std::move(work));
  // As above, done is its own value and outlives the lock.
  pool.unlock();
  if (!done) logging::error(kLogTarget, "Failed to mark all notifications as read: {}", done.error());
  co_return done;
}

}  // namespace app::commands::notification

/*
 * Sets the read flag on one notification or on all of them. The flag matters beyond display:
 * fetch_notifications deletes only rows with read above 0, so marking an old row makes it eligible
 * for removal.
 */
#include "database/notification/read.h"

namespace database::notification {

core::Result<void> mark_notification_read(sql::Connection& connection, std::int64_t id) {
  auto done = connection.execute("UPDATE notifications SET read = 1 WHERE id = $1", sql::values(id));
  if (!done) return core::fail("Failed to mark as read: " + done.error());
  return {};
}

core::Result<void> mark_all_notifications_read(sql::Connection& connection) {
  auto done = connection.execute("UPDATE notifications SET read = 1");
  if (!done) return core::fail("Failed to mark as read all: " + done.error());
  return {};
}

}  // namespace database::notification

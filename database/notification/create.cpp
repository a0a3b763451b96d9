/*
 * Stores notification content as JSON text in a new row and answers the id SQLite gave it. The
 * insert names only title and content, so the read flag and creation time come from the table's
 * defaults.
 */
#include "database/notification/create.h"

namespace database::notification {

core::Result<int64_t> register_notification(sql::Connection& connection,
                                            const model::notification::NotificationContent& content) {
  const std::string json = model::notification::serialize_notification_content(content);
  auto done =
      connection.execute("INSERT INTO notifications (title, content) VALUES ($1, $2)", sql::values(sql::Null{}, json));
  if (!done) return core::fail("Failed to register notification: " + done.error());
  return done->last_insert_rowid;
}

}  // namespace database::notification

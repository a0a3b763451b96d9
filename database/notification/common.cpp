/*
 * Reads all notifications in one query, sorts them into current, outdated and unreadable ones, and
 * then deletes old read rows with a single statement. The age test and the cleanup share one
 * reading of the clock and the highest outdated id seen. A column that cannot be read ends the
 * call before anything is deleted, whereas a bad date or bad content costs only that row.
 */
#include "database/notification/common.h"

#include <optional>
#include <string>

#include "database/rfc3339.h"
#include "logging/log.h"

namespace database::notification {
namespace {

constexpr const char* kLogTarget = "database::notification::common";

// Older than the limit; exactly 30 days still counts as current.
bool outdated(const core::DateTime& now, const core::DateTime& created) {
  // The nanoseconds decide only when the whole seconds match the limit: created at 0.2 s and read
  // at 2592000.5 s is outdated, read at 2592000.2 s is not.
  const std::int64_t seconds = now.unix_seconds - created.unix_seconds;
  if (seconds != NOTIFICATION_MAX_AGE) return seconds > NOTIFICATION_MAX_AGE;
  return now.nanos > created.nanos;
}

}  // namespace

core::Result<std::vector<model::notification::Notification>> fetch_notifications(sql::Connection& connection) {
  auto rows = connection.fetch_all("SELECT * FROM notifications ORDER BY id DESC");
  if (!rows) return core::fail("Failed to get notifications: " + rows.error());

  const core::DateTime now = core::now_utc();
  // -1 means no outdated row was found, and the deletion is then skipped.
  std::int64_t newest_outdated = -1;
  std::vector<model::notification::Notification> out;
  for (const auto& row : *rows) {
    // Columns are taken by position from SELECT *, so their order in the table must stay id,
    // title, content, read, created_at.
    auto id = row.get<std::int64_t>(0);
    auto title = row.get<std::optional<std::string>>(1);
    auto content_text = row.get<std::string>(2);
    auto read = row.get<std::int64_t>(3);
    auto created_text = row.get<std::string>(4);
    if (!id || !title || !content_text || !read || !created_text) {
      const std::string& why = !id             ? id.error()
                               : !title        ? title.error()
                               : !content_text ? content_text.error()
                               : !read         ? read.error()
                                               : created_text.error();
      return core::fail("Failed to get notifications: " + why);
    }
    auto created = parse_rfc3339(*created_text);
    if (!created) {
      logging::error(kLogTarget, "Failed to parse created_at: {} ( raw: {})", created.error(), *created_text);
      continue;
    }
    // Tested before the content is parsed, so an outdated row with unreadable content still counts
    // towards the cleanup.
    if (outdated(now, *created)) {
      if (*id > newest_outdated) newest_outdated = *id;
      continue;
    }
    auto content = model::notification::parse_notification_content(*content_text);
    if (!content) {
      logging::error(kLogTarget, "Failed to deserialize notification content: {}", content.error());
      continue;
    }
    out.push_back({*id, std::move(*title), std::move(*content), *read > 0,
                   core::to_local(created->unix_seconds, created->nanos)});
  }

  if (newest_outdated >= 0) {
    // Unread rows stay stored whatever their age, though outdated ones are not returned.
    auto deleted =
        connection.execute("DELETE FROM notifications WHERE id <= $1 AND read > 0", sql::values(newest_outdated));
    if (deleted)
      logging::debug(kLogTarget, "Deleted {} outdated notifications", deleted->rows_affected);
    else
      logging::error(kLogTarget, "Failed to delete notifications: {}",
                     "Failed to delete notifications: " + deleted.error());
  }
  return out;
}

}  // namespace database::notification

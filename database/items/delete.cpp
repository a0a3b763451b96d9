/*
 * Removes a registered item together with the rows that hang on it, and looks up the thumbnail
 * name of a user item. The deletion reads the linked ids first, removes the entry and its user
 * record, and then turns to the marketplace side, where it clears notifications and drops the item
 * itself if no entry is left. Notifications are matched in two passes: SQL picks candidates by
 * text, and the parsed content decides. Since later steps depend on what earlier ones removed or
 * left in place, the order of the statements matters.
 */
#include "database/items/delete.h"

#include <fmt/format.h>

#include <algorithm>
#include <variant>
#include <vector>

#include "database/sql/connection.h"
#include "database/sql/query_builder.h"
#include "database/zindo/store.h"
#include "logging/log.h"
#include "model/notification.h"

namespace database::items {

namespace {

constexpr std::string_view kLogTarget = "database::items::delete";
constexpr std::string_view kNotificationTarget = "database::notification::delete";

// The variation id a notification is about, if it is about one.
std::optional<int64_t> notification_variation(const model::notification::NotificationContent& content) {
  using C = model::notification::NotificationContent;
  // The two kinds of content that carry a variation id are tested in turn; any other kind gives
  // none, which keeps its notification from being deleted.
  if (const auto* latest = std::get_if<C::LatestDownloadableAvailable>(&content.value)) return latest->variation_id;
  if (const auto* failed = std::get_if<C::DownloadFailed>(&content.value)) return failed->variation_id;
  return std::nullopt;
}

}  // namespace

core::Result<std::optional<std::string>> get_user_item_thumbnail_filename(sql::Connection& connection,
                                                                          std::string_view item_id) {
  const auto id_param = sql::values(item_id);
  auto registered = connection.fetch_optional("SELECT user_item_info_id FROM registered_items WHERE id = $1", id_param);
  if (!registered) return core::fail(std::move(registered.error()));
  if (!*registered) return std::optional<std::string>{};
  // Two layers are told apart here: the outer result fails when the column cannot be read, while
  // the inner optional is empty when it is NULL, as for an entry without a user record.
  auto info_id = (*registered)->get<std::optional<int64_t>>(0);
  if (!info_id) return core::fail(std::move(info_id.error()));
  if (!*info_id) return std::optional<std::string>{};

  const auto info_param = sql::values(**info_id);
  auto row = connection.fetch_optional("SELECT thumbnail_filename FROM user_item_info WHERE id = $1", info_param);
  if (!row) return core::fail(std::move(row.error()));
  if (!*row) return std::optional<std::string>{};
  // A NULL name comes back as an empty optional, the same answer as for a missing row.
  return (*row)->get<std::optional<std::string>>(0);
}

core::Result<void> delete_registered_item(sql::Connection& connection, std::string_view item_id) {
  const auto id_param = sql::values(item_id);
  // Both ids are read before the delete, as the row that holds them is gone afterwards.
  auto ids =
      connection.fetch_one("SELECT zindo_item_id, user_item_info_id FROM registered_items WHERE id = $1", id_param);
  if (!ids) return core::fail("Failed to get zindo item id: " + ids.error());
  auto zindo_item_id = ids->get<std::optional<int64_t>>(0);
  if (!zindo_item_id) return core::fail("Failed to get zindo item id: " + zindo_item_id.error());
  auto user_item_info_id = ids->get<std::optional<int64_t>>(1);
  if (!user_item_info_id) return core::fail("Failed to get zindo item id: " + user_item_info_id.error());

  auto deleted = connection.execute("DELETE FROM registered_items WHERE id = $1", id_param);
  if (!deleted) return core::fail("Failed to delete item: " + deleted.error());
  if (deleted->rows_affected == 0) return core::fail(fmt::format("Item not found: {}", item_id));

  // The user record goes after the registered row that refers to it, so no entry is left pointing
  // at a deleted record.
  if (*user_item_info_id) {
    const auto info_param = sql::values(**user_item_info_id);
    if (auto done = connection.execute("DELETE FROM user_item_info WHERE id = $1", info_param); !done) {
      return core::fail("Failed to delete user item info: " + done.error());
    }
  }
  // An entry without a marketplace item is finished here, since the remaining steps all work from
  // that id.
  if (!*zindo_item_id) return {};
  const int64_t zindo_id = **zindo_item_id;

  // Runs while the marketplace item is still stored, because the variation ids are looked up from
  // its rows. It also comes before the count, so the notifications go even when another entry
  // shares the item.
  if (auto cleaned = delete_related_notifications(connection, zindo_id); !cleaned) {
    logging::error(kLogTarget, "Failed to delete related notifications: {}", cleaned.error());
  }

  const auto zindo_param = sql::values(zindo_id);
  // Counted after the entry's own row was deleted, so 0 means it was the last one. With two
  // entries on the same item, the first deletion counts 1 and stops, and the second counts 0 and
  // goes on.
  auto count_row = connection.fetch_one("SELECT count(*) FROM registered_items WHERE zindo_item_id = $1", zindo_param);
  if (!count_row) return core::fail("Failed to get item count: " + count_row.error());
  auto count = count_row->get<int64_t>(0);
  if (!count) return core::fail("Failed to get item count: " + count.error());
  if (*count != 0) return {};

  if (auto gone = zindo::delete_zindo_item(connection, zindo_id); !gone) {
    logging::error(kLogTarget, "Failed to delete zindo item: {}", gone.error());
  }
  return {};
}

core::Result<void> delete_related_notifications(sql::Connection& connection, int64_t zindo_item_id) {
  const auto item_param = sql::values(zindo_item_id);
  auto variation_rows =
      connection.fetch_all("SELECT id FROM zindo_item_variations WHERE zindo_item_id = $1", item_param);
  if (!variation_rows) return core::fail("Failed to get variation id: " + variation_rows.error());
  std::vector<int64_t> variation_ids;
  variation_ids.reserve(variation_rows->size());
  for (const auto& row : *variation_rows) {
    auto id = row.get<int64_t>(0);
    // One unreadable id ends the whole call before anything is deleted.
    if (!id) return core::fail("Failed to get variation id: " + id.error());
    variation_ids.push_back(*id);
  }
  // Without this return, the query below would end at its bare WHERE and fail to parse.
  if (variation_ids.empty()) return {};

  // LIKE only narrows the rows to parse; the exact variation id decides.
  sql::QueryBuilder candidates("SELECT id, content FROM notifications WHERE");
  for (std::size_t i = 0; i < variation_ids.size(); ++i) {
    if (i != 0) candidates.push(" OR");
    // For variation 12 the pattern is %12%, which also fetches a content holding 3120; the
    // comparison after parsing drops it.
    candidates.push(" content LIKE ").push_bind(fmt::format("%{}%", variation_ids[i]));
  }
  auto rows = connection.fetch_all(candidates);
  if (!rows) return core::fail("Failed to delete related notifications: " + rows.error());

  std::vector<int64_t> doomed;
  for (const auto& row : *rows) {
    auto id = row.get<int64_t>(0);
    auto text = row.get<std::string>(1);
    // One bad row is skipped rather than failing the call, so the other notifications are still
    // deleted.
    if (!id || !text) {
      // Rows the program writes always read; anything else is left alone.
      logging::error(kNotificationTarget, "Failed to deserialize notification content: {}",
                     !id ? id.error() : text.error());
      continue;
    }
    auto content = model::notification::parse_notification_content(*text);
    if (!content) {
      logging::error(kNotificationTarget, "Failed to deserialize notification content: {}", content.error());
      continue;
    }
    const auto variation = notification_variation(*content);
    // The optional is tested first, as it must hold a value before it is dereferenced. The search
    // compares whole numbers, so 3120 does not match 12.
    if (variation && std::find(variation_ids.begin(), variation_ids.end(), *variation) != variation_ids.end()) {
      doomed.push_back(*id);
    }
  }
  // Candidates may all have been dropped by the exact check, and then there is nothing to delete.
  if (doomed.empty()) return {};

  sql::QueryBuilder deletion("DELETE FROM notifications WHERE id IN (");
  // The comma goes before each id except the first, so ids 4 and 9 become two bound values with
  // one comma between them.
  for (std::size_t i = 0; i < doomed.size(); ++i) {
    if (i != 0) deletion.push(",");
    deletion.push_bind(doomed[i]);
  }
  deletion.push(")");
  auto done = connection.execute(deletion);
  if (!done) return core::fail("Failed to delete related notifications: " + done.error());
  logging::debug(kNotificationTarget, "Deleted {} related notifications", done->rows_affected);
  return {};
}

}  // namespace database::items

/*
 * Turns events about a variation into stored notifications. The two variation-specific methods
 * first look up the owning item, then build the content and pass it to create_notification, which
 * writes the row through register_notification. All of this runs on the connection the caller
 * hands in; the factory's own pool is not touched.
 */
#include "database/notification/factory.h"

#include "database/notification/create.h"
#include "database/zindo/store.h"

namespace database::notification {

core::Result<void> NotificationFactory::create_notification(sql::Connection& connection,
                                                            const model::notification::NotificationContent& content) {
  auto id = register_notification(connection, content);
  // The new row's id is dropped, and an error keeps the text register_notification gave it.
  if (!id) return std::unexpected(std::move(id.error()));
  return {};
}

core::Result<bool> NotificationFactory::create_latest_downloadable_notification(sql::Connection& connection,
                                                                                int64_t variation_id,
                                                                                const std::vector<std::string>& names) {
  auto owner = zindo::find_zindo_item_by_variation_id(connection, variation_id);
  // Two levels to tell apart: a failed lookup is an error, while a lookup that succeeds without an
  // owner answers false and writes nothing.
  if (!owner) return std::unexpected(std::move(owner.error()));
  if (!*owner) return false;
  const auto content = model::notification::NotificationContent::latest_downloadable_available(variation_id, names);
  if (auto created = create_notification(connection, content); !created)
    return std::unexpected(std::move(created.error()));
  return true;
}

core::Result<bool> NotificationFactory::create_download_failed(
    sql::Connection& connection, int64_t variation_id, const model::notification::DownloadFailedDetails& details) {
  auto owner = zindo::find_zindo_item_by_variation_id(connection, variation_id);
  if (!owner) return std::unexpected(std::move(owner.error()));
  // False is no failure: the variation simply has no stored item.
  if (!*owner) return false;
  const auto content = model::notification::NotificationContent::download_failed(variation_id, details);
  if (auto created = create_notification(connection, content); !created)
    return std::unexpected(std::move(created.error()));
  return true;
}

}  // namespace database::notification

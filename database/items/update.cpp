/*
 * Renames an item with a single UPDATE that reaches its description row through the registration.
 * The prefix check comes first, so a refused id never reaches the database.
 */
#include "database/items/update.h"

#include <fmt/format.h>

#include "database/sql/connection.h"
#include "logging/log.h"

namespace database::items {

namespace {
constexpr std::string_view kLogTarget = "database::items::update";
constexpr std::string_view kRename =
    "UPDATE user_item_info SET name = $2, updated_at = STRFTIME('%Y-%m-%dT%H:%M:%SZ', 'now') FROM registered_items "
    "WHERE user_item_info.id = registered_items.user_item_info_id AND registered_items.id = $1;";
}  // namespace

core::Result<void> rename_user_item(sql::Connection& connection, std::string_view user_item_id, std::string_view name) {
  // Logged before the check, so refused requests leave a record too.
  logging::debug(kLogTarget, "ID: {}, Name: {}", user_item_id, name);
  if (!user_item_id.starts_with('u')) {
    return core::fail(fmt::format("Specified item id ( {} ) does not appear to be a user item", user_item_id));
  }
  // The order matters: the id binds to $1 and the name to $2, although $2 comes first in the SQL
  // text.
  const auto params = sql::values(user_item_id, name);
  if (auto done = connection.execute(kRename, params); !done) {
    return core::fail("Failed to update user item name: " + done.error());
  }
  return {};
}

}  // namespace database::items

/*
 * Looks up a sub category by name and stores a hand-described item as two linked rows. The item's
 * id is derived from the row id that the first insert yields, so the inserts cannot be swapped.
 * Both run on the connection passed in, and nothing here begins or ends a transaction.
 */
#include "database/items/create.h"

#include <fmt/format.h>

#include "database/sql/connection.h"

namespace database::items {

namespace {

// The test on P.name also drops sub categories without a parent, whose joined name is NULL.
constexpr std::string_view kSubCategoryQuery =
    "SELECT S.id FROM sub_categories AS S LEFT JOIN parent_categories P ON S.parent_category_id = P.id "
    "WHERE P.name = $1 AND S.name = $2";
// With OR IGNORE, a row that breaks a uniqueness or NOT NULL constraint is skipped without an SQL
// error, so the callers' check of the row count is what notices it.
constexpr std::string_view kInsertUserItemInfo =
    "INSERT OR IGNORE INTO user_item_info (name, shop_name, thumbnail_filename, sub_category, description, adult) "
    "VALUES ($1, $2, $3, $4, $5, $6)";
constexpr std::string_view kInsertRegisteredItem =
    "INSERT OR IGNORE INTO registered_items (id, user_item_info_id) VALUES ($1, $2)";

}  // namespace

std::string user_item_id(int64_t user_item_info_id) { return fmt::format("u{:07}", user_item_info_id); }

core::Result<std::optional<int64_t>> find_sub_category_id(sql::Connection& connection, std::string_view parent_category,
                                                          std::string_view sub_category) {
  const auto params = sql::values(parent_category, sub_category);
  auto row = connection.fetch_optional(kSubCategoryQuery, params);
  if (!row) return core::fail("Failed to fetch sub category id: " + row.error());
  // Finding no row is a success that holds an empty optional, kept apart from a failed read.
  if (!*row) return std::optional<int64_t>{};
  auto id = (*row)->get<int64_t>(0);
  if (!id) return core::fail("Failed to fetch sub category id: " + id.error());
  return std::optional<int64_t>{*id};
}

core::Result<std::string> insert_user_item(sql::Connection& connection, const NewUserItem& item) {
  const auto info =
      sql::values(item.name, item.shop_name, item.thumbnail_filename, item.sub_category, item.description, item.adult);
  auto inserted = connection.execute(kInsertUserItemInfo, info);
  if (!inserted) return core::fail("Failed to insert user item info: " + inserted.error());
  // Checked before the row id is used: after an ignored insert, SQLite still reports the row id of
  // an earlier one.
  if (inserted->rows_affected != 1) {
    return core::fail(
        fmt::format("Failed to insert user item info: {} rows inserted, expected 1", inserted->rows_affected));
  }
  const int64_t row_id = inserted->last_insert_rowid;
  std::string id = user_item_id(row_id);

  const auto registered = sql::values(id, row_id);
  auto stored = connection.execute(kInsertRegisteredItem, registered);
  if (!stored) return core::fail("Failed to insert registered item: " + stored.error());
  // By now the info row is written, so a failure here leaves it without a registered row unless
  // the caller rolls back.
  if (stored->rows_affected != 1) {
    return core::fail(
        fmt::format("Failed to insert registered item: {} rows inserted, expected 1 (item id {} is taken)",
                    stored->rows_affected, id));
  }
  return id;
}

}  // namespace database::items

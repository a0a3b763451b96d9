#pragma once
// Storing an item the user describes by hand: its `user_item_info` row and its `registered_items`
// row under the id "u" + the row id padded to seven digits.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace database::sql {
class Connection;
}

namespace database::items {

struct NewUserItem {
  std::optional<int64_t> sub_category;
  std::string name;
  std::string shop_name;
  std::optional<std::string> thumbnail_filename;
  std::optional<std::string> description;
  bool adult = false;
};

// "u" followed by the row id, at least seven digits: 1 gives "u0000001", 12345678 "u12345678".
std::string user_item_id(int64_t user_item_info_id);

// The id of the sub category `sub_category` under the parent category `parent_category` (names
// compared exactly), or none. "Failed to fetch sub category id: " + the SQL layer's text.
core::Result<std::optional<int64_t>> find_sub_category_id(sql::Connection& connection, std::string_view parent_category,
                                                          std::string_view sub_category);

// Runs the two inserts on the connection of the caller's open transaction and answers the new item
// id. Each insert must store exactly one row: an insert that the database ignores is a failure, so
// no id is answered for a row that is not there. On failure the caller drops the transaction.
// "Failed to insert user item info: " or "Failed to insert registered item: " + the cause.
core::Result<std::string> insert_user_item(sql::Connection& connection, const NewUserItem& item);

}  // namespace database::items

#pragma once
// Reading lists and the items they hold. Synchronous; the caller holds the `database` lock for the
// whole call and passes the pool's connection.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "model/items.h"
#include "model/lists.h"

namespace database::sql {
class Connection;
}

namespace database::lists {

inline constexpr std::string_view kLogTarget = "database::lists::get";
inline constexpr std::string_view kFetchListFailed = "Failed to fetch list: ";
inline constexpr std::string_view kFetchListsFailed = "Failed to fetch lists: ";
inline constexpr std::string_view kFetchListItemsFailed = "Failed to fetch list items: ";

// None when no list has the id. "Failed to fetch list: " + the database's text, or the row
// conversion's own text ("Failed to parse created_at: ..."), unprefixed.
core::Result<std::optional<model::lists::List>> get_list_by_id(sql::Connection& connection, int64_t list_id);

// Newest creation first. A row whose stamps do not parse is left out and logged under
// "database::lists::get". "Failed to fetch lists: " + the database's text.
core::Result<std::vector<model::lists::List>> get_all_lists(sql::Connection& connection);

// The list's item ids, most recently added first; none for an empty or unknown list.
// "Failed to fetch list items: " + the database's text.
core::Result<std::vector<std::string>> get_list_item_ids(sql::Connection& connection, int64_t list_id);

// The list's items in the order of `get_list_item_ids`, built by the library's items-by-ids reader.
// A marketplace entry whose marketplace record is not stored is left out. "Failed to fetch list items: " or "Failed to
// fetch items: " + the database's text, or a marketplace read's text unchanged.
core::Result<std::vector<model::items::Item>> get_all_list_items(sql::Connection& connection, int64_t list_id);

}  // namespace database::lists

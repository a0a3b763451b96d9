#pragma once
// Writing lists and their memberships. Synchronous; the caller holds the `database` lock and
// passes the pool's connection. Each function runs one statement, outside any transaction.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace database::sql {
class Connection;
}

namespace database::lists {

inline constexpr std::string_view kInsertListFailed = "Failed to insert list: ";
inline constexpr std::string_view kInsertListItemsFailed = "Failed to insert item to list: ";

// The new list's row id. "Failed to insert list: " + the database's text.
core::Result<int64_t> create_list(sql::Connection& connection, const std::string& title,
                                  const std::optional<std::string>& description);

// Adds every id in one INSERT OR IGNORE statement: pairs already stored (and repeats within the call)
// are skipped, and an id or list id that names nothing breaks a foreign key, so nothing of the call is
// added. An empty list runs nothing. More than 16383 ids exceed the bound-parameter limit and fail.
// "Failed to insert item to list: " + the database's text.
core::Result<void> add_items_to_list(sql::Connection& connection, int64_t list_id,
                                     const std::vector<std::string>& item_ids);

}  // namespace database::lists

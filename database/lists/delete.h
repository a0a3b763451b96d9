#pragma once
// Deleting lists and memberships. Synchronous; the caller holds the `database` lock.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace database::sql {
class Connection;
}

namespace database::lists {

inline constexpr std::string_view kDeleteListFailed = "Failed to delete list: ";
inline constexpr std::string_view kRemoveListItemFailed = "Failed to remove item from list: ";

// The list's memberships go with it (cascade); its items stay in the library. An id that names no
// list succeeds. "Failed to delete list: " + the database's text.
core::Result<void> delete_list_by_id(sql::Connection& connection, int64_t list_id);

// Takes one item out of one list; a pair that is not stored succeeds. The item stays in the library.
// "Failed to remove item from list: " + the database's text.
core::Result<void> remove_item_from_list(sql::Connection& connection, int64_t list_id, const std::string& item_id);

}  // namespace database::lists

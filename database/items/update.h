#pragma once
// Renaming an item the user described by hand.
#include <string_view>

#include "core/result.h"

namespace database::sql {
class Connection;
}

namespace database::items {

// Gives the `user_item_info` row behind the registered user item a new name (stored as it is) and
// sets its `updated_at`. An id that does not begin with "u" is refused with "Specified item id ( "
// + id + " ) does not appear to be a user item"; an id naming no item changes nothing and
// succeeds. "Failed to update user item name: " + the SQL layer's text. Logs the request at debug
// level under "database::items::update".
core::Result<void> rename_user_item(sql::Connection& connection, std::string_view user_item_id, std::string_view name);

}  // namespace database::items

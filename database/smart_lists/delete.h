#pragma once
// Deleting a smart list. Synchronous; the caller holds the `database` lock.
#include <cstdint>
#include <string_view>

#include "core/result.h"

namespace database::sql {
class Connection;
}

namespace database::smart_lists {

inline constexpr std::string_view kDeleteSmartListFailed = "Failed to delete smart list: ";

// True when a row was deleted; its criteria and tag rows go by the schema's cascade.
// "Failed to delete smart list: " + the database's text.
core::Result<bool> delete_smart_list_by_id(sql::Connection& connection, int64_t smart_list_id);

}  // namespace database::smart_lists

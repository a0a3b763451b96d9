#pragma once
// Changing a list's title and description. Synchronous; the caller holds the `database` lock.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace database::sql {
class Connection;
}

namespace database::lists {

inline constexpr std::string_view kUpdateListFailed = "Failed to update list: ";

// The title first, then the description, each only when given and each a statement of its own (a
// failing description leaves a new title in place). A description can be replaced, never removed.
// An id that names no list changes nothing and succeeds. "Failed to update list: " + the database's text.
core::Result<void> update_list_title_and_description(sql::Connection& connection, int64_t list_id,
                                                     const std::optional<std::string>& title,
                                                     const std::optional<std::string>& description);

}  // namespace database::lists

#pragma once
// Changing a smart list's title, description and criteria. Synchronous; the caller holds the
// `database` lock.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "model/smart_lists.h"

namespace database::sql {
class Connection;
}

namespace database::smart_lists {

inline constexpr std::string_view kUpdateSmartListFailed = "Failed to update smart list: ";

// The title first, then the description, each only when given and each a statement of its own. A
// description can be replaced, never removed; an unknown id succeeds.
// "Failed to update smart list: " + the database's text.
core::Result<void> update_smart_list_title_and_description(sql::Connection& connection, int64_t id,
                                                           const std::optional<std::string>& title,
                                                           const std::optional<std::string>& description);

// Replaces the criteria row's fields and all tag rows in one transaction, so a failure keeps the
// old criteria and tags whole. The smart list's own row (and its updatedAt) is not touched.
// Failures: "Failed to begin transaction: ", "Failed to get parent category: ",
// "Failed to get subcategory: ", "Failed to update smart list criteria: ",
// "Failed to delete smart list tags: ", "Failed to insert smart list tags: ",
// "Failed to commit transaction: ", each + the database's text, and "Smart list criteria not found"
// when no criteria row belongs to the id.
core::Result<void> update_smart_list_criteria(sql::Connection& connection, int64_t id,
                                              const model::smart_lists::SmartListCriteria& criteria);

}  // namespace database::smart_lists

#pragma once
// Creating a smart list with its criteria. Synchronous; the caller holds the `database` lock.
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

inline constexpr std::string_view kBeginTransactionFailed = "Failed to begin transaction: ";
inline constexpr std::string_view kCommitTransactionFailed = "Failed to commit transaction: ";

// The smart list row, its criteria row and its tag rows, in one transaction: a failing step (an
// unknown category, say) leaves nothing behind, so no smart list is ever stored without criteria.
// Answers the new row id. Failures: "Failed to begin transaction: ", "Failed to create smart list: ",
// "Failed to get parent category: ", "Failed to get subcategory: ",
// "Failed to create smart list criteria: ", "Failed to create smart list tags: ",
// "Failed to commit transaction: ", each + the database's text.
core::Result<int64_t> create_smart_list(sql::Connection& connection, const std::string& title,
                                        const std::optional<std::string>& description,
                                        const model::smart_lists::SmartListCriteria& criteria);

}  // namespace database::smart_lists

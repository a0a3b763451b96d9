#pragma once
// Reading smart lists and their criteria. Synchronous; the caller holds the `database` lock for
// the whole call (all criteria of `get_all_smart_lists` are read under it).
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "model/smart_lists.h"

namespace database::sql {
class Connection;
}

namespace database::smart_lists {

inline constexpr std::string_view kLogTarget = "database::smart_lists::get";
inline constexpr std::string_view kFetchSmartListFailed = "Failed to fetch smart list: ";

// The one criteria row of the smart list with its tags (in no fixed order). Failures:
// "Failed to fetch smart list criteria: " + the database's text, "No criteria found for the smart list",
// "Multiple criteria found for the same smart list unexpectedly",
// "Failed to parse age restriction: Invalid age restriction: " + the stored text.
core::Result<model::smart_lists::SmartListCriteria> get_smart_list_criteria(sql::Connection& connection,
                                                                            int64_t smart_list_id);

// None when no smart list has the id. With `omit_criteria` the criteria stay empty and are not
// read. "Failed to fetch smart list: " + the database's text, the row conversion's text, or the
// criteria reader's text, each unchanged.
core::Result<std::optional<model::smart_lists::SmartList>> get_smart_list_by_id(sql::Connection& connection,
                                                                                int64_t smart_list_id,
                                                                                bool omit_criteria);

// In the order the table yields them (no ORDER BY). A row whose stamps do not parse is left out
// and logged under "database::smart_lists::get"; a criteria read that fails fails the whole call.
core::Result<std::vector<model::smart_lists::SmartList>> get_all_smart_lists(sql::Connection& connection,
                                                                             bool omit_criteria);

}  // namespace database::smart_lists

#pragma once
// The two rules that creating a smart list and replacing its criteria share: finding the category
// rows named by the criteria, and writing the tag rows.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "model/smart_lists.h"

namespace database::sql {
class Connection;
}

namespace database::smart_lists {

struct CategoryIds {
  std::optional<int64_t> category_id;
  std::optional<int64_t> subcategory_id;
};

// The parent category by categoryName, then the sub category by subcategoryName alone (whatever its
// parent); an absent name gives NULL and runs nothing. A name that is not stored fails with the
// no-row text. "Failed to get parent category: ", "Failed to get subcategory: " + the database's text.
core::Result<CategoryIds> resolve_categories(sql::Connection& connection,
                                             const model::smart_lists::SmartListCriteria& criteria);

// One row per distinct tag (exact comparison), in one statement; no tags run nothing. A failure is
// `phrase` + the database's text (creation and replacement report it differently).
core::Result<void> insert_smart_list_tags(sql::Connection& connection, int64_t smart_list_id,
                                          const std::vector<std::string>& tags, std::string_view phrase);

}  // namespace database::smart_lists

#pragma once
// The database work of `search_items`: the filter's ids beside the library's read, then the entries
// they name.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "database/items/filter.h"
#include "database/items/readers.h"
#include "model/items.h"

namespace database::sql {
class Connection;
}

namespace database::items {

struct SearchOutcome {
  // The whole-library reader's failure, which outranks the filter's outcome; otherwise the
  // entries the filter selected, in its order (none when the filter failed).
  core::Result<EntriesRead> items;
  std::expected<std::vector<std::string>, FilterItemError> ids;
};

// Answers what reading the whole library with `get_items`, filtering with `filter_item_ids` and
// picking the entries in the filter's order answers, failures included. The filter runs first; when
// it selects most of the library, the library's tables are scanned whole (and any failure found
// there sends the search to `get_items`). Otherwise only the selected entries' rows and records are
// read, while the library is checked, by column types and by every stored `published_at`, for
// anything the whole-library reader would fail on; when something is found (or a read fails), the
// whole library is read with `get_items`, and its outcome is the answer.
SearchOutcome search_items(sql::Connection& connection, const definitions::SearchItemsFilter& filter,
                           model::misc::SortOrder sort);

// True when nothing stored would make `get_items` fail: every column it decodes holds its type,
// and every stored `published_at` parses. False as well when the check itself fails.
bool library_reads_cleanly(sql::Connection& connection);

}  // namespace database::items

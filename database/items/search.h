#pragma once
// The database work of `search_items`: the filter's ids beside the library's read, then the entries
// they name.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "database/items/filter.h"
#include "model/items.h"

namespace database::sql {
class Connection;
}

namespace database::items {

struct SearchOutcome {
  // The whole-library reader's failure, which outranks the filter's outcome; otherwise the
  // entries the filter selected, in its order (empty when the filter failed).
  core::Result<std::vector<model::items::Item>> items;
  std::expected<std::vector<std::string>, FilterItemError> ids;
  // When the library read whole: the selected entries' JSON list written straight from the rows
  // (`items` is then empty).
  std::optional<std::string> json;
};

// Answers what reading the whole library with `get_items`, filtering with `filter_item_ids` and
// picking the entries in the filter's order answers, failures included. The filter runs beside the
// scans that write get_all_items' list, and the selected entries are written from them. Should a
// scan fail, the library is checked, by column types and by every stored `published_at`, for
// anything the whole-library reader would fail on, and only the selected entries are read; when
// something is found (or a read fails), the whole library is read as before, and its outcome is
// the answer.
SearchOutcome search_items(sql::Connection& connection, const definitions::SearchItemsFilter& filter,
                           model::misc::SortOrder sort);

// True when nothing stored would make `get_items` fail: every column it decodes holds its type,
// and every stored `published_at` parses. False as well when the check itself fails.
bool library_reads_cleanly(sql::Connection& connection);

}  // namespace database::items

#pragma once
// Rows of `lists` and `smart_lists` as the list stores read them, and their records.
#include <cstdint>
#include <optional>
#include <string>

#include "core/result.h"
#include "database/sql/row.h"
#include "model/lists.h"
#include "model/smart_lists.h"

namespace database {

// id, title, description, created_at, updated_at, in this column order.
struct ListRow {
  int64_t id = 0;
  std::string title;
  std::optional<std::string> description;
  std::string created_at;
  std::string updated_at;
};
using SmartListRow = ListRow;

// Reads the five columns, in order, from a row selected as "id, title, description, created_at,
// updated_at"; a column that does not decode gives the SQL layer's decoding error.
core::Result<ListRow> read_list_row(const sql::Row& row);

// The stamps are RFC 3339 texts, taken to the machine's local zone. "Failed to parse created_at: "
// or "Failed to parse updated_at: " + the parser's message; created_at is checked first.
core::Result<model::lists::List> list_from_row(ListRow row);
// The same, with no criteria.
core::Result<model::smart_lists::SmartList> smart_list_from_row(SmartListRow row);

}  // namespace database

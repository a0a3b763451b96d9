#pragma once
// Multi-row VALUES clauses with bound parameters, appended to an INSERT under construction, so
// that any number of rows goes in with one statement. The caller's head ends in a blank; an
// empty sequence appends "VALUES " alone (incomplete SQL: callers leave the statement out
// instead). Lists are not split: SQLite takes at most 32766 values in one statement.
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "database/sql/query_builder.h"

namespace database {

// "VALUES (?, ?), ..." binding id, text for each text, in order.
sql::QueryBuilder& push_pair_values(sql::QueryBuilder& query, const std::vector<std::string>& texts, const int64_t& id);
// The same over a set, in the set's own order, moving its texts into the bound values.
sql::QueryBuilder& push_smart_list_tag_values(sql::QueryBuilder& query, std::unordered_set<std::string> tags,
                                              const int64_t& id);
// "VALUES (?), ..." binding each text, in order.
sql::QueryBuilder& push_single_values(sql::QueryBuilder& query, const std::vector<std::string>& texts);

}  // namespace database

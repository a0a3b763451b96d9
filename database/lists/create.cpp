/*
 * Stores lists and their memberships with one INSERT per call, putting a fixed phrase before the
 * database's error text. The id returned by create_list is what add_items_to_list expects as its
 * list_id.
 */
#include "database/lists/create.h"

#include "database/sql/connection.h"
#include "database/sql/query_builder.h"
#include "database/value_list.h"

namespace database::lists {

core::Result<int64_t> create_list(sql::Connection& connection, const std::string& title,
                                  const std::optional<std::string>& description) {
  const auto params = sql::values(title, description);
  auto done = connection.execute(
      "INSERT INTO lists (title, description)\n"
      "VALUES ($1, $2)",
      params);
  if (!done) return core::fail(std::string(kInsertListFailed) + done.error());
  // The id comes from this statement's own result, so no second query is needed.
  return done->last_insert_rowid;
}

core::Result<void> add_items_to_list(sql::Connection& connection, int64_t list_id,
                                     const std::vector<std::string>& item_ids) {
  // Without ids the statement would end after its column list, which is not valid SQL.
  if (item_ids.empty()) return {};
  sql::QueryBuilder query("INSERT OR IGNORE INTO list_items (list_id, item_id) ");
  push_pair_values(query, item_ids, list_id);
  auto done = connection.execute(query);
  if (!done) return core::fail(std::string(kInsertListItemsFailed) + done.error());
  return {};
}

}  // namespace database::lists

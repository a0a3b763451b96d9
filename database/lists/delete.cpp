/*
 * Runs one DELETE per call with bound ids. The number of rows removed is not examined, so only a
 * database error makes a call fail.
 */
#include "database/lists/delete.h"

#include "database/sql/connection.h"

namespace database::lists {

core::Result<void> delete_list_by_id(sql::Connection& connection, int64_t list_id) {
  const auto params = sql::values(list_id);
  auto done = connection.execute(
      "DELETE FROM lists\n"
      "WHERE id = $1",
      params);
  if (!done) return core::fail(std::string(kDeleteListFailed) + done.error());
  return {};
}

core::Result<void> remove_item_from_list(sql::Connection& connection, int64_t list_id, const std::string& item_id) {
  const auto params = sql::values(list_id, item_id);
  // Both conditions are needed: list_id alone would empty the list, and item_id alone would take
  // the item out of every list.
  auto done = connection.execute(
      "DELETE FROM list_items\n"
      "WHERE list_id = $1 AND item_id = $2",
      params);
  if (!done) return core::fail(std::string(kRemoveListItemFailed) + done.error());
  return {};
}

}  // namespace database::lists

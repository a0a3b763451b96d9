/*
 * Deletes one item row by its id; an id that is not stored removes nothing and still counts as
 * success.
 */
#include "database/zindo/store.h"

namespace database::zindo {

core::Result<void> delete_zindo_item(sql::Connection& connection, int64_t item_id) {
  auto r = connection.execute("DELETE FROM zindo_items WHERE id = $1", sql::values(item_id));
  if (!r) return core::fail("Failed to delete zindo item: " + r.error());
  return {};
}

}  // namespace database::zindo

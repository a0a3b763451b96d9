/*
 * Deletes one smart list row by id and reports through the affected row count whether it existed.
 */
#include "database/smart_lists/delete.h"

#include "database/sql/connection.h"

namespace database::smart_lists {

core::Result<bool> delete_smart_list_by_id(sql::Connection& connection, int64_t smart_list_id) {
  const auto params = sql::values(smart_list_id);
  auto done = connection.execute(
      "DELETE FROM smart_lists\n"
      "WHERE id = $1",
      params);
  if (!done) return core::fail(std::string(kDeleteSmartListFailed) + done.error());
  // An unknown id is no failure: zero affected rows give false.
  return done->rows_affected != 0;
}

}  // namespace database::smart_lists

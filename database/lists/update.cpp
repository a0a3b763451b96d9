/*
 * Writes a list's new title and description as up to two separate updates on the caller's
 * connection, stopping at the first that fails. With neither value given no statement runs, so the
 * list's updated_at stays as it was.
 */
#include "database/lists/update.h"

#include "database/sql/connection.h"

namespace database::lists {

core::Result<void> update_list_title_and_description(sql::Connection& connection, int64_t list_id,
                                                     const std::optional<std::string>& title,
                                                     const std::optional<std::string>& description) {
  if (title) {
    const auto params = sql::values(*title, list_id);
    if (auto done = connection.execute("UPDATE lists SET title = $1 WHERE id = $2", params); !done)
      return core::fail(std::string(kUpdateListFailed) + done.error());
  }
  // Reached only if the title was absent or written. An empty string counts as given and is stored
  // as such.
  if (description) {
    const auto params = sql::values(*description, list_id);
    if (auto done = connection.execute("UPDATE lists SET description = $1 WHERE id = $2", params); !done)
      return core::fail(std::string(kUpdateListFailed) + done.error());
  }
  return {};
}

}  // namespace database::lists

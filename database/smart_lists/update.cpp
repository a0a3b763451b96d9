/*
 * Changes a stored smart list by two separate routes. Title and description are plain updates of
 * the list row, each run only when a value was given. Criteria are replaced as a whole in one
 * transaction: names are resolved, the criteria row is overwritten, and the old tag rows give way
 * to the new ones. Name lookup and tag insertion are shared with creation, but failures of the tag
 * insert are worded differently here.
 */
#include "database/smart_lists/update.h"

#include "database/smart_lists/create.h"
#include "database/smart_lists/criteria.h"
#include "database/sql/connection.h"
#include "database/sql/transaction.h"

namespace database::smart_lists {

core::Result<void> update_smart_list_title_and_description(sql::Connection& connection, int64_t id,
                                                           const std::optional<std::string>& title,
                                                           const std::optional<std::string>& description) {
  // Absent means keep, while an empty string is stored. No title and description "x" therefore
  // runs only the second statement.
  if (title) {
    const auto params = sql::values(*title, id);
    if (auto done = connection.execute("UPDATE smart_lists\n"
                                       "SET title = $1\n"
                                       "WHERE id = $2",
                                       params);
        !done)
      return core::fail(std::string(kUpdateSmartListFailed) + done.error());
  }
  if (description) {
    const auto params = sql::values(*description, id);
    if (auto done = connection.execute("UPDATE smart_lists\n"
                                       "SET description = $1\n"
                                       "WHERE id = $2",
                                       params);
        !done)
      return core::fail(std::string(kUpdateSmartListFailed) + done.error());
  }
  // The affected row count is not looked at, so an unknown id also ends here as a success.
  return {};
}

core::Result<void> update_smart_list_criteria(sql::Connection& connection, int64_t id,
                                              const model::smart_lists::SmartListCriteria& criteria) {
  auto transaction = sql::Transaction::begin(connection);
  if (!transaction) return core::fail(std::string(kBeginTransactionFailed) + transaction.error());

  auto categories = resolve_categories(connection, criteria);
  if (!categories) return std::unexpected(std::move(categories.error()));

  const auto params = sql::values(criteria.text, categories->category_id, categories->subcategory_id,
                                  model::smart_lists::age_restriction_db_text(criteria.age_restriction), id);
  // All four columns are set, so a field absent from the criteria clears its stored value to NULL
  // rather than keeping it.
  auto updated = connection.execute(
      "UPDATE smart_list_criteria\n"
      "SET text = $1,\n"
      "category_id = $2,\n"
      "subcategory_id = $3,\n"
      "age_restriction = $4\n"
      "WHERE smart_list_id = $5",
      params);
  if (!updated) return core::fail("Failed to update smart list criteria: " + updated.error());
  // SQLite counts matched rows even when the values stay the same, so zero means that no criteria
  // row exists for this id. Stopping here keeps tags from being written for such a list.
  if (updated->rows_affected == 0) return core::fail("Smart list criteria not found");

  const auto id_param = sql::values(id);
  // Has to come before the insert, as it removes every tag of the list, including any that the new
  // criteria name again.
  if (auto done = connection.execute("DELETE FROM smart_list_tags\n"
                                     "WHERE smart_list_id = $1",
                                     id_param);
      !done)
    return core::fail("Failed to delete smart list tags: " + done.error());

  // With no new tags this runs nothing, and the delete above leaves the list without tags.
  if (auto done = insert_smart_list_tags(connection, id, criteria.tags, "Failed to insert smart list tags: "); !done)
    return std::unexpected(std::move(done.error()));

  if (auto done = transaction->commit(); !done) return core::fail(std::string(kCommitTransactionFailed) + done.error());
  return {};
}

}  // namespace database::smart_lists

/*
 * Stores a smart list as rows in three tables within one transaction: the list row, its criteria
 * row and its tag rows. The list row goes first because the others carry its new id. Category
 * lookup and tag insertion are helpers shared with the criteria update; they run on the same
 * connection and so inside the same transaction. An early return leaves the transaction
 * uncommitted.
 */
#include "database/smart_lists/create.h"

#include "database/smart_lists/criteria.h"
#include "database/sql/connection.h"
#include "database/sql/transaction.h"

namespace database::smart_lists {

core::Result<int64_t> create_smart_list(sql::Connection& connection, const std::string& title,
                                        const std::optional<std::string>& description,
                                        const model::smart_lists::SmartListCriteria& criteria) {
  auto transaction = sql::Transaction::begin(connection);
  if (!transaction) return core::fail(std::string(kBeginTransactionFailed) + transaction.error());

  const auto list_params = sql::values(title, description);
  auto inserted = connection.execute(
      "INSERT INTO smart_lists (title, description)\n"
      "VALUES ($1, $2)",
      list_params);
  if (!inserted) return core::fail("Failed to create smart list: " + inserted.error());
  const int64_t id = inserted->last_insert_rowid;

  // An unknown name is found only after the list row was inserted; without the surrounding
  // transaction that row would stay behind with no criteria.
  auto categories = resolve_categories(connection, criteria);
  if (!categories) return std::unexpected(std::move(categories.error()));

  const auto criteria_params = sql::values(id, criteria.text, categories->category_id, categories->subcategory_id,
                                           model::smart_lists::age_restriction_db_text(criteria.age_restriction));
  if (auto done = connection.execute(
          "INSERT INTO smart_list_criteria (smart_list_id, text, category_id, subcategory_id, age_restriction)\n"
          "VALUES ($1, $2, $3, $4, $5)",
          criteria_params);
      !done)
    return core::fail("Failed to create smart list criteria: " + done.error());

  // Tags b, a, b, A become three rows, since the helper drops exact duplicates and keeps case
  // apart.
  if (auto done = insert_smart_list_tags(connection, id, criteria.tags, "Failed to create smart list tags: "); !done)
    return std::unexpected(std::move(done.error()));

  if (auto done = transaction->commit(); !done) return core::fail(std::string(kCommitTransactionFailed) + done.error());
  return id;
}

}  // namespace database::smart_lists

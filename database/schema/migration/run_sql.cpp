/*
 * Strips the comment lines from a migration's SQL and executes the remainder, passing the
 * connection's error text back unchanged.
 */
#include "database/schema/migration/run_sql.h"

#include "database/schema/strip_sql_comments.h"

namespace database::schema {

core::Result<void> run_migration_sql(sql::Transaction& transaction, std::string_view text) {
  const std::string statements = strip_sql_comments(text);
  if (auto r = transaction.connection().execute(statements); !r) return std::unexpected(std::move(r.error()));
  return {};
}

}  // namespace database::schema

/*
 * Creates the preference table, with the path as a BLOB because it holds UTF-16 bytes, and an
 * ever-growing id marking the newest row.
 */
#include "database/schema/migration/m20251121.h"

#include "database/schema/migration/run_sql.h"

namespace database::schema {

core::Result<void> M20251121::up(sql::Transaction& transaction) const {
  return run_migration_sql(
      transaction,
      "CREATE TABLE preferences ( id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, theme TEXT NOT NULL, "
      "language TEXT NOT NULL, item_directory_path BLOB NOT NULL );");
}

}  // namespace database::schema

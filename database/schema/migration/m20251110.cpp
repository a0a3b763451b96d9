/*
 * Adds a nullable `order_id` to the item variations; rows already present hold NULL there.
 */
#include "database/schema/migration/m20251110.h"

#include "database/schema/migration/run_sql.h"

namespace database::schema {

core::Result<void> M20251110::up(sql::Transaction& transaction) const {
  return run_migration_sql(transaction, "ALTER TABLE zindo_item_variations ADD COLUMN order_id INTEGER;");
}

}  // namespace database::schema

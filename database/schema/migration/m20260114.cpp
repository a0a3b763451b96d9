/*
 * Adds the storage for items registered by hand and for agreed terms-of-service versions, and
 * links library entries to the former.
 */
#include "database/schema/migration/m20260114.h"

#include "database/schema/migration/run_sql.h"

namespace database::schema {
namespace {

// The new `registered_items` column has no default, so existing entries get NULL; SQLite demands a
// NULL default for an added REFERENCES column while foreign keys are enforced. With `version` as
// primary key, each terms version can be recorded once.
constexpr std::string_view kSql = R"sql(
-- What the user told about an item registered by hand, which has no marketplace record.
-- sub_category has no foreign key on purpose: the number stays when the category goes.
CREATE TABLE user_item_info ( id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, name TEXT NOT NULL, shop_name TEXT NOT NULL, thumbnail_filename TEXT, sub_category INTEGER, description TEXT, adult BOOLEAN NOT NULL, created_at TEXT NOT NULL DEFAULT (STRFTIME('%Y-%m-%dT%H:%M:%SZ', 'now')), updated_at TEXT NOT NULL DEFAULT (STRFTIME('%Y-%m-%dT%H:%M:%SZ', 'now')) );

-- A hand-made library entry points at its information; deleting that deletes the entry.
ALTER TABLE registered_items ADD COLUMN user_item_info_id INTEGER REFERENCES user_item_info(id) ON DELETE CASCADE;

-- The terms-of-service versions the user agreed to.
CREATE TABLE tos_agreements ( version INTEGER PRIMARY KEY NOT NULL, agreed_at TEXT NOT NULL DEFAULT (STRFTIME('%Y-%m-%dT%H:%M:%SZ', 'now')) );
)sql";

}  // namespace

core::Result<void> M20260114::up(sql::Transaction& transaction) const { return run_migration_sql(transaction, kSql); }

}  // namespace database::schema

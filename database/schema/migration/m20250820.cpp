/*
 * Creates the base schema that the later migrations extend: the marketplace catalogue, the user's
 * overrides, the library, lists, smart lists, notifications and the update triggers. `up` passes
 * the whole text to `run_migration_sql`, which removes the comment lines and executes the rest at
 * once. The tables hang together through foreign keys, with `zindo_items` at the centre. Deleting
 * one of its rows cascades to its variations, tag relations, update history, overrides and library
 * entry, and from that entry on to its list memberships. SQLite carries out these cascades only on
 * connections where foreign key enforcement is switched on.
 */
#include "database/schema/migration/m20250820.h"

#include "database/schema/migration/run_sql.h"

namespace database::schema {
namespace {

// Comments in this text must stand on lines of their own, since the stripper drops only lines that
// begin with "--" after white space; those inside `registered_items` can go without breaking the
// statement around them. `zindo_items` may name `shops` and `sub_categories` before they exist,
// because SQLite looks up a parent table when rows change, not when the child is created. The
// stamp defaults write UTC texts such as "2025-08-20T09:30:00Z", a form `parse_rfc3339` accepts;
// their fixed width makes text order equal time order. A deleted category only sets the criteria
// columns to NULL, so the smart list itself survives.
constexpr std::string_view kSql = R"sql(
-- Marketplace items the library refers to; the name here is the marketplace's own (user overrides
-- live in overwritten_zindo_items).
CREATE TABLE zindo_items ( id INTEGER PRIMARY KEY NOT NULL, name TEXT NOT NULL, shop_subdomain TEXT NOT NULL, thumbnail_url TEXT, sub_category INTEGER NOT NULL, description TEXT, adult BOOLEAN NOT NULL, published_at TEXT NOT NULL, updated_at TEXT NOT NULL DEFAULT (STRFTIME('%Y-%m-%dT%H:%M:%SZ', 'now')), FOREIGN KEY (shop_subdomain) REFERENCES shops(subdomain) ON DELETE CASCADE, FOREIGN KEY (sub_category) REFERENCES sub_categories(id) ON DELETE CASCADE );

-- Marketplace shops, known by their subdomain.
CREATE TABLE shops ( subdomain TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL, thumbnail_url TEXT );

-- Top-level categories, known by name only.
CREATE TABLE parent_categories ( id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, name TEXT NOT NULL, UNIQUE(name) );

-- Sub categories under the marketplace's own ids; a name is unique across all parents.
CREATE TABLE sub_categories ( id INTEGER PRIMARY KEY NOT NULL, name TEXT NOT NULL, parent_category_id INTEGER NOT NULL, UNIQUE(name), FOREIGN KEY (parent_category_id) REFERENCES parent_categories(id) ON DELETE CASCADE );

-- Every tag name seen on a marketplace item.
CREATE TABLE zindo_tags ( name TEXT PRIMARY KEY NOT NULL );

-- Which tags each marketplace item carries.
CREATE TABLE zindo_item_tag_relations ( zindo_item_id INTEGER NOT NULL, tag TEXT NOT NULL, FOREIGN KEY (zindo_item_id) REFERENCES zindo_items(id) ON DELETE CASCADE, FOREIGN KEY (tag) REFERENCES zindo_tags(name) ON DELETE CASCADE, UNIQUE(zindo_item_id, tag) );

-- The digital variations of each marketplace item.
CREATE TABLE zindo_item_variations ( id INTEGER PRIMARY KEY NOT NULL, zindo_item_id INTEGER NOT NULL, variation_name TEXT, FOREIGN KEY (zindo_item_id) REFERENCES zindo_items(id) ON DELETE CASCADE );

-- When the update checker last refreshed each item; one row per item.
CREATE TABLE zindo_item_update_history ( zindo_item_id INTEGER NOT NULL, last_updated_at TEXT NOT NULL DEFAULT (STRFTIME('%Y-%m-%dT%H:%M:%SZ', 'now')), UNIQUE(zindo_item_id), FOREIGN KEY (zindo_item_id) REFERENCES zindo_items(id) ON DELETE CASCADE );

-- The user's replacements for an item's name, description and adult flag; NULL keeps the
-- marketplace value.
CREATE TABLE overwritten_zindo_items ( zindo_item_id INTEGER PRIMARY KEY NOT NULL, name TEXT, description TEXT, adult BOOLEAN, FOREIGN KEY (zindo_item_id) REFERENCES zindo_items(id) ON DELETE CASCADE );

-- The user's own tags for an item (free text).
CREATE TABLE overwritten_zindo_item_tags ( zindo_item_id INTEGER NOT NULL, tag TEXT NOT NULL, FOREIGN KEY (zindo_item_id) REFERENCES zindo_items(id) ON DELETE CASCADE, UNIQUE(zindo_item_id, tag) );

-- The library: one row per item, bought or made by hand.
CREATE TABLE registered_items (
    -- "b" followed by the marketplace item id for a bought item,
    -- "u" followed by at least seven zero-padded digits for an item registered by hand.
    id TEXT PRIMARY KEY NOT NULL, zindo_item_id INTEGER, created_at TEXT NOT NULL DEFAULT (STRFTIME('%Y-%m-%dT%H:%M:%SZ', 'now')), updated_at TEXT NOT NULL DEFAULT (STRFTIME('%Y-%m-%dT%H:%M:%SZ', 'now')), FOREIGN KEY (zindo_item_id) REFERENCES zindo_items(id) ON DELETE CASCADE );

-- The user's lists of library items.
CREATE TABLE lists ( id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, title TEXT NOT NULL, description TEXT, created_at TEXT NOT NULL DEFAULT (STRFTIME('%Y-%m-%dT%H:%M:%SZ', 'now')), updated_at TEXT NOT NULL DEFAULT (STRFTIME('%Y-%m-%dT%H:%M:%SZ', 'now')) );

-- Membership of library items in lists; an item is in a list at most once.
CREATE TABLE list_items ( id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, list_id INTEGER NOT NULL, item_id TEXT NOT NULL, added_at TEXT NOT NULL DEFAULT (STRFTIME('%Y-%m-%dT%H:%M:%SZ', 'now')), FOREIGN KEY (list_id) REFERENCES lists(id) ON DELETE CASCADE, FOREIGN KEY (item_id) REFERENCES registered_items(id) ON DELETE CASCADE, UNIQUE(list_id, item_id) );

-- Lists defined by criteria instead of members.
CREATE TABLE smart_lists ( id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, title TEXT NOT NULL, description TEXT, created_at TEXT NOT NULL DEFAULT (STRFTIME('%Y-%m-%dT%H:%M:%SZ', 'now')), updated_at TEXT NOT NULL DEFAULT (STRFTIME('%Y-%m-%dT%H:%M:%SZ', 'now')) );

-- The criteria of a smart list (the store keeps exactly one row per list).
CREATE TABLE smart_list_criteria ( id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, smart_list_id INTEGER NOT NULL, text TEXT, category_id INTEGER, subcategory_id INTEGER, age_restriction TEXT NOT NULL DEFAULT 'all' CHECK(age_restriction IN ('all', 'adult_only', 'safe')), FOREIGN KEY (smart_list_id) REFERENCES smart_lists(id) ON DELETE CASCADE, FOREIGN KEY (category_id) REFERENCES parent_categories(id) ON DELETE SET NULL, FOREIGN KEY (subcategory_id) REFERENCES sub_categories(id) ON DELETE SET NULL );

-- The tags of a smart list's criteria.
CREATE TABLE smart_list_tags ( id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, smart_list_id INTEGER NOT NULL, tag TEXT NOT NULL, FOREIGN KEY (smart_list_id) REFERENCES smart_lists(id) ON DELETE CASCADE, UNIQUE(smart_list_id, tag) );

-- Notifications shown to the user; content is the notification's JSON.
CREATE TABLE notifications ( id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, title TEXT, content TEXT NOT NULL, read INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL DEFAULT (STRFTIME('%Y-%m-%dT%H:%M:%SZ', 'now')) );

-- Each of the four triggers stamps updated_at after every update of a row; recursive triggers
-- are off, so the trigger's own update does not fire it again.
CREATE TRIGGER update_zindo_items_updated_at AFTER UPDATE ON zindo_items FOR EACH ROW BEGIN UPDATE zindo_items SET updated_at = STRFTIME('%Y-%m-%dT%H:%M:%SZ', 'now') WHERE id = NEW.id; END;

-- Library entries.
CREATE TRIGGER update_items_updated_at AFTER UPDATE ON registered_items FOR EACH ROW BEGIN UPDATE registered_items SET updated_at = STRFTIME('%Y-%m-%dT%H:%M:%SZ', 'now') WHERE id = NEW.id; END;

-- Lists.
CREATE TRIGGER update_lists_updated_at AFTER UPDATE ON lists FOR EACH ROW BEGIN UPDATE lists SET updated_at = STRFTIME('%Y-%m-%dT%H:%M:%SZ', 'now') WHERE id = NEW.id; END;

-- Smart lists.
CREATE TRIGGER update_smart_lists_updated_at AFTER UPDATE ON smart_lists FOR EACH ROW BEGIN UPDATE smart_lists SET updated_at = STRFTIME('%Y-%m-%dT%H:%M:%SZ', 'now') WHERE id = NEW.id; END;
)sql";

}  // namespace

// The statements have no IF NOT EXISTS, so running them on a database that already has these
// tables fails. What prevents a second run is the version filter in `migrate`, which passes on
// only migrations newer than the stored version. An error returned here makes `apply_migrations`
// roll back, and as SQLite's CREATE statements are transactional, no partly built schema stays
// behind. Databases that have already recorded this version will not pick up a change made to the
// text; a schema change for them needs a further migration with a higher version.
core::Result<void> M20250820::up(sql::Transaction& transaction) const { return run_migration_sql(transaction, kSql); }

}  // namespace database::schema

/*
 * Stores a marketplace item across several tables: shop, categories, item row, tags and
 * variations, and on request its registration as a library item. Each step returns its failure at
 * once with a phrase of its own, and the steps after it do not run. No function here opens a
 * transaction, so a caller that wants all or nothing has to hold one around the call. Most inserts
 * skip rows already stored, which lets the same item be imported again; sub categories and tag
 * relations are the ones brought up to date.
 */
#include "database/sql/query_builder.h"
#include "database/value_list.h"
#include "database/zindo/detail.h"
#include "database/zindo/store.h"
#include "model/items.h"

namespace database::zindo {
namespace {

using model::zindo::ZindoItem;

// The sub category id comes as a parameter because the stored row may have another id than
// item.category.sub.id. OR IGNORE leaves a row already stored under this item id as it is, but it
// does not silence a foreign key violation, which still fails.
core::Result<void> insert_zindo_item_row(sql::Connection& connection, const ZindoItem& item, int64_t sub_category_id) {
  // The order is that of $1 to $8 in the statement below: a column added there needs its value at
  // the same position here.
  const auto params = sql::values(item.id, item.name, item.shop.subdomain, item.thumbnail_url, sub_category_id,
                                  item.description, item.adult, published_at_text(item.published_at));
  auto r = connection.execute(
      "INSERT OR IGNORE INTO zindo_items (id, name, shop_subdomain, thumbnail_url, sub_category, description, adult, "
      "published_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
      params);
  if (!r) return core::fail("Failed to insert zindo item: " + r.error());
  return {};
}

// The list must not be empty, since the statement would then end after VALUES. Names already
// stored, and repeats within the list, are skipped.
core::Result<void> insert_zindo_tag_names(sql::Connection& connection, const std::vector<std::string>& tags) {
  sql::QueryBuilder query("INSERT OR IGNORE INTO zindo_tags (name) ");
  push_single_values(query, tags);
  auto r = connection.execute(query);
  if (!r) return core::fail("Failed to insert zindo tags: " + r.error());
  return {};
}

// The tag names must be stored beforehand. A tag listed twice makes two identical pairs, the
// second of which OR IGNORE passes over.
core::Result<void> insert_zindo_item_tag_relations(sql::Connection& connection, int64_t item_id,
                                                   const std::vector<std::string>& tags) {
  sql::QueryBuilder query("INSERT OR IGNORE INTO zindo_item_tag_relations (zindo_item_id, tag) ");
  push_pair_values(query, tags, item_id);
  auto r = connection.execute(query);
  if (!r) return core::fail("Failed to insert zindo item tag relations: " + r.error());
  return {};
}

}  // namespace

namespace detail {

// Neither failure gets a phrase here, so the caller can put its own before the text.
core::Result<int64_t> fetch_one_integer(sql::Connection& connection, std::string_view query,
                                        std::span<const sql::Value> params) {
  auto row = connection.fetch_one(query, params);
  if (!row) return std::unexpected(std::move(row.error()));
  return row->get<int64_t>(0);
}

core::Result<void> delete_zindo_item_tag_relations(sql::Connection& connection, int64_t item_id) {
  auto r = connection.execute("DELETE FROM zindo_item_tag_relations WHERE zindo_item_id = $1", sql::values(item_id));
  if (!r) return core::fail("Failed to delete zindo item tag relations: " + r.error());
  return {};
}

core::Result<void> store_sub_category(sql::Connection& connection, const model::zindo::ZindoCategoryElement& sub,
                                      int64_t parent_id) {
  // A row under the same id is one the marketplace has renamed or moved since: it takes the fresh
  // name and parent, so an import never fails on the id it already has.
  auto r = connection.execute(
      "INSERT INTO sub_categories (id, name, parent_category_id) VALUES ($1, $2, $3) "
      "ON CONFLICT (id) DO UPDATE SET name = excluded.name, parent_category_id = excluded.parent_category_id",
      sql::values(sub.id, sub.name, parent_id));
  if (!r) return core::fail("Failed to insert sub category: " + r.error());
  return {};
}

// There are three outcomes: an id, an empty optional when no row has the name, and an error.
// `failure` goes before the error of the query and of the column read alike, so both look the same
// to the caller.
core::Result<std::optional<int64_t>> sub_category_id_by_name(sql::Connection& connection, std::string_view name,
                                                             std::string_view failure) {
  auto row = connection.fetch_optional("SELECT id FROM sub_categories WHERE name = $1 LIMIT 1", sql::values(name));
  if (!row) return std::unexpected(std::string(failure) + row.error());
  if (!*row) return std::optional<int64_t>{};
  auto id = (*row)->get<int64_t>(0);
  if (!id) return std::unexpected(std::string(failure) + id.error());
  return std::optional<int64_t>{*id};
}

}  // namespace detail

// The item reader parses this text back as RFC 3339, so the format has to stay within that
// standard. The offset is written in numbers, which keeps the zone the value came with.
std::string published_at_text(const core::DateTime& published_at) {
  return core::format_rfc3339(published_at, core::FractionStyle::Shortest, core::OffsetStyle::Numeric);
}

// A shop is identified by its subdomain: when that is already stored, its earlier name and
// thumbnail stay.
core::Result<void> insert_zindo_shop(sql::Connection& connection, const model::zindo::ZindoShop& shop) {
  auto r = connection.execute("INSERT OR IGNORE INTO shops (subdomain, name, thumbnail_url) VALUES (?, ?, ?)",
                              sql::values(shop.subdomain, shop.name, shop.thumbnail_url));
  if (!r) return core::fail("Failed to insert shop: " + r.error());
  return {};
}

// Returns the id the item row must refer to. Given sub category 5 "Hat" while "Hat" is stored as
// 12, the answer is 12 and nothing is written. If "Hat" is unknown but id 5 is stored as "Cap",
// that row becomes "Hat" under the given parent and the answer is 5.
core::Result<int64_t> ensure_zindo_category(sql::Connection& connection, const model::zindo::ZindoCategory& category) {
  // A sub category known by name is taken as it is stored, whatever its id and parent: names are
  // unique, and the item row then names the stored row rather than an id the store does not have.
  auto known =
      detail::sub_category_id_by_name(connection, category.sub.name, "Failed to check sub category existence: ");
  if (!known) return std::unexpected(std::move(known.error()));
  if (*known) return **known;

  // The parent is looked up by name because the item carries no id for it.
  auto parent = connection.fetch_optional("SELECT id FROM parent_categories WHERE name = $1 LIMIT 1",
                                          sql::values(category.parent));
  if (!parent) return core::fail("Failed to get parent category: " + parent.error());
  int64_t parent_id = 0;
  if (*parent) {
    auto id = (*parent)->get<int64_t>(0);
    if (!id) return core::fail("Failed to get parent category: " + id.error());
    parent_id = *id;
  } else {
    auto inserted =
        connection.execute("INSERT INTO parent_categories (name) VALUES ($1)", sql::values(category.parent));
    if (!inserted) return core::fail("Failed to insert parent category: " + inserted.error());
    // The new parent's id is the rowid SQLite assigned, taken from this insert's own result so
    // that later inserts cannot change it.
    parent_id = inserted->last_insert_rowid;
  }

  if (auto stored = detail::store_sub_category(connection, category.sub, parent_id); !stored)
    return std::unexpected(std::move(stored.error()));
  // The row was either added or updated under this id, so it is the stored id in both cases.
  return category.sub.id;
}

// Replaces the item's tags as a whole. With a and b stored and b and c given, the relations end as
// b and c, while the name a stays in zindo_tags. The list must hold at least one tag, as both bulk
// inserts need a row.
core::Result<void> store_zindo_item_tags(sql::Connection& connection, int64_t item_id,
                                         const std::vector<std::string>& tags) {
  if (auto r = insert_zindo_tag_names(connection, tags); !r) return r;
  // Without this delete the insert below would merely add to the old relations, and tags dropped
  // by the marketplace would stay on the item.
  if (auto r = detail::delete_zindo_item_tag_relations(connection, item_id); !r) return r;
  return insert_zindo_item_tag_relations(connection, item_id, tags);
}

// A variation id already stored keeps its row, including the item, name and order id it had
// before.
core::Result<void> insert_zindo_item_variation(sql::Connection& connection,
                                               const model::zindo::ZindoVariation& variation, int64_t item_id) {
  auto r = connection.execute(
      "INSERT OR IGNORE INTO zindo_item_variations (id, zindo_item_id, variation_name, order_id) "
      "VALUES ($1, $2, $3, $4)",
      sql::values(variation.id, item_id, variation.name, variation.order_id));
  if (!r) return core::fail("Failed to insert zindo item variation: " + r.error());
  return {};
}

// The order is the foreign keys' order: shop and sub category before the item row, tag names before
// relations, the item row before its relations and variations.
core::Result<void> insert_zindo_item(sql::Connection& connection, const ZindoItem& item) {
  if (auto r = insert_zindo_shop(connection, item.shop); !r) return r;
  auto sub_category_id = ensure_zindo_category(connection, item.category);
  if (!sub_category_id) return std::unexpected(std::move(sub_category_id.error()));
  // For an item id stored earlier this changes nothing in the row, yet the steps below still
  // replace its tags and add variations not stored so far.
  if (auto r = insert_zindo_item_row(connection, item, *sub_category_id); !r) return r;
  // An empty list keeps the relations stored earlier (and the bulk statements need a row).
  if (!item.tags.empty()) {
    if (auto r = store_zindo_item_tags(connection, item.id, item.tags); !r) return r;
  }
  // Each variation has its own statement, so an empty list needs no guard, unlike the tags.
  for (const auto& variation : item.variations) {
    if (auto r = insert_zindo_item_variation(connection, variation, item.id); !r) return r;
  }
  return {};
}

// The item goes in first because the registration refers to it by id. Phrases nest on failure, as
// in "Failed to create zindo item: Failed to insert shop: " followed by the SQL layer's text.
core::Result<void> insert_zindo_item_with_entry(sql::Connection& connection, const ZindoItem& item) {
  if (auto inserted = insert_zindo_item(connection, item); !inserted)
    return core::fail("Failed to create zindo item: " + inserted.error());
  // The library id is computed from the marketplace id, and a registration that already exists is
  // left untouched.
  auto registered = connection.execute("INSERT OR IGNORE INTO registered_items (id, zindo_item_id) VALUES ($1, $2)",
                                       sql::values(model::items::marketplace_item_id(item.id), item.id));
  if (!registered) return core::fail("Failed to create item: Failed to insert item: " + registered.error());
  return {};
}

}  // namespace database::zindo

#include <algorithm>

#include "database/zindo/detail.h"
#include "database/zindo/store.h"

namespace database::zindo {
namespace {

using model::zindo::ZindoCategory;
using model::zindo::ZindoItem;
using model::zindo::ZindoShop;
using model::zindo::ZindoVariation;

// Changes nothing when the shop is not stored: a refresh never creates a shop.
core::Result<void> update_zindo_shop(sql::Connection& connection, const ZindoShop& shop) {
  auto r = connection.execute(
      "UPDATE shops SET\n"
      "name = $2,\n"
      "thumbnail_url = $3\n"
      "WHERE subdomain = $1",
      sql::values(shop.subdomain, shop.name, shop.thumbnail_url));
  if (!r) return core::fail("Failed to update zindo shop: " + r.error());
  return {};
}

// The id of the stored sub category the item row is to name.
core::Result<int64_t> update_zindo_category(sql::Connection& connection, const ZindoCategory& category) {
  auto count = detail::fetch_one_integer(connection, "SELECT COUNT(*) FROM parent_categories WHERE name = $1 LIMIT 1",
                                         sql::values(category.parent));
  if (!count) return core::fail("Failed to check parent category existence: " + count.error());
  if (*count == 0) return ensure_zindo_category(connection, category);

  auto parent_id = detail::fetch_one_integer(connection, "SELECT id FROM parent_categories WHERE name = $1 LIMIT 1",
                                             sql::values(category.parent));
  if (!parent_id) return core::fail("Failed to get parent category id: " + parent_id.error());

  // Names are unique, so the rename leaves the row alone when another row bears the fresh name.
  auto updated = connection.execute(
      "UPDATE sub_categories SET\n"
      "name = $2,\n"
      "parent_category_id = $3\n"
      "WHERE id = $1 AND NOT EXISTS (SELECT 1 FROM sub_categories WHERE name = $2 AND id <> $1)",
      sql::values(category.sub.id, category.sub.name, *parent_id));
  if (!updated) return core::fail("Failed to update zindo category: " + updated.error());
  if (updated->rows_affected == 0) {
    // The marketplace gave a stored name a new id: the item is put in the stored row rather than
    // failing on the name at every refresh.
    auto holder =
        detail::sub_category_id_by_name(connection, category.sub.name, "Failed to check sub category existence: ");
    if (!holder) return std::unexpected(std::move(holder.error()));
    if (*holder) return **holder;
    // The item moved into a sub category the store has not seen: without it the item row's foreign
    // key would fail on this and every later refresh.
    if (auto stored = detail::store_sub_category(connection, category.sub, *parent_id); !stored)
      return std::unexpected(std::move(stored.error()));
  }
  return category.sub.id;
}

// Neither the shop nor published_at: the item stays with its stored shop and publication date.
core::Result<void> update_zindo_item_row(sql::Connection& connection, const ZindoItem& item, int64_t sub_category_id) {
  auto r = connection.execute(
      "UPDATE zindo_items SET\n"
      "name = $2,\n"
      "thumbnail_url = $3,\n"
      "sub_category = $4,\n"
      "description = $5,\n"
      "adult = $6\n"
      "WHERE id = $1",
      sql::values(item.id, item.name, item.thumbnail_url, sub_category_id, item.description, item.adult));
  if (!r) return core::fail("Failed to update zindo item: " + r.error());
  return {};
}

core::Result<void> update_zindo_item_tags(sql::Connection& connection, int64_t item_id,
                                          const std::vector<std::string>& tags) {
  if (tags.empty()) return detail::delete_zindo_item_tag_relations(connection, item_id);
  return store_zindo_item_tags(connection, item_id, tags);
}

// Renames the stored variations the fresh data lists and deletes the others; variations only the
// fresh data has are not added (only an insertion registers a variation, with its order id).
core::Result<void> update_zindo_item_variations(sql::Connection& connection, int64_t item_id,
                                                const std::vector<ZindoVariation>& variations) {
  auto rows =
      connection.fetch_all("SELECT id FROM zindo_item_variations WHERE zindo_item_id = $1", sql::values(item_id));
  if (!rows) return core::fail("Failed to fetch outdated variation ids: " + rows.error());
  std::vector<int64_t> stored;
  stored.reserve(rows->size());
  for (const auto& row : *rows) {
    auto id = row.get<int64_t>(0);
    if (!id) return core::fail("Failed to fetch outdated variation ids: " + id.error());
    stored.push_back(*id);
  }

  std::vector<int64_t> refreshed;
  refreshed.reserve(variations.size());
  for (const auto& variation : variations) {
    if (std::find(stored.begin(), stored.end(), variation.id) == stored.end()) continue;
    auto r = connection.execute(
        "UPDATE zindo_item_variations SET\n"
        "variation_name = $2\n"
        "WHERE id = $1",
        sql::values(variation.id, variation.name));
    if (!r) return core::fail("Failed to update zindo item variation: " + r.error());
    refreshed.push_back(variation.id);
  }

  for (const int64_t id : find_outdated_variation_ids(std::move(stored), refreshed)) {
    auto r = connection.execute("DELETE FROM zindo_item_variations WHERE id = $1", sql::values(id));
    if (!r) return core::fail("Failed to delete outdated variation: " + r.error());
  }
  return {};
}

}  // namespace

std::vector<int64_t> find_outdated_variation_ids(std::vector<int64_t> stored, std::span<const int64_t> refreshed) {
  std::erase_if(stored,
                [&](int64_t id) { return std::find(refreshed.begin(), refreshed.end(), id) != refreshed.end(); });
  return stored;
}

core::Result<void> update_zindo_item(sql::Connection& connection, const ZindoItem& item) {
  if (auto r = update_zindo_shop(connection, item.shop); !r) return r;
  auto sub_category_id = update_zindo_category(connection, item.category);
  if (!sub_category_id) return std::unexpected(std::move(sub_category_id.error()));
  if (auto r = update_zindo_item_row(connection, item, *sub_category_id); !r) return r;
  if (auto r = update_zindo_item_tags(connection, item.id, item.tags); !r) return r;
  return update_zindo_item_variations(connection, item.id, item.variations);
}

}  // namespace database::zindo

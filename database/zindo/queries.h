#pragma once
// What the marketplace commands read and write besides the item record: tag lists, categories,
// order ids, and the user's overrides of an item's name, description and adult flag.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"
#include "database/sql/connection.h"
#include "model/zindo.h"

namespace database::zindo {

inline constexpr std::string_view kFetchTagsFailed = "Failed to fetch zindo tags: ";
inline constexpr std::string_view kFetchTagsByListIdFailed = "Failed to fetch zindo tags by list id: ";
inline constexpr std::string_view kFetchTagsByItemIdsFailed = "Failed to fetch zindo tags by item ids: ";
inline constexpr std::string_view kFetchCategoriesFailed = "Failed to fetch categories: ";
inline constexpr std::string_view kFetchVariationsFailed = "Failed to fetch zindo item variations: ";

// Tags of the library's marketplace items, the most carried first.
core::Result<std::vector<std::string>> get_all_zindo_tags(sql::Connection& connection);
core::Result<std::vector<std::string>> get_zindo_tags_by_list_id(sql::Connection& connection, int64_t list_id);
// Runs nothing for an empty list.
core::Result<std::vector<std::string>> get_zindo_tags_by_item_ids(sql::Connection& connection,
                                                                  std::span<const std::string> item_ids);
// Parent and sub category pairs by parent name, then sub name.
core::Result<std::vector<model::zindo::ZindoCategory>> get_zindo_categories(sql::Connection& connection);
// The variation's order id (null when stored without one); a variation not stored fails.
core::Result<std::optional<int64_t>> get_order_id_from_variation_id(sql::Connection& connection, int64_t variation_id);

// One override field: not given (untouched), given as null (cleared) or given as a value.
template <class T>
struct Overwrite {
  bool given = false;
  std::optional<T> value;
  static Overwrite keep() { return {}; }
  static Overwrite clear() { return {true, std::nullopt}; }
  static Overwrite set(T v) { return {true, std::move(v)}; }
};

// One upsert into overwritten_zindo_items. "No variables to overwrite. At least one field must be
// overwritten", "Failed to insert overwritten zindo item: "
core::Result<void> overwrite_zindo_item(sql::Connection& connection, int64_t item_id, Overwrite<std::string> name,
                                        Overwrite<std::string> description, Overwrite<bool> adult);

}  // namespace database::zindo

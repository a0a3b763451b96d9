#pragma once
// Steps shared by insertion and refresh, beyond those the store exposes.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/result.h"
#include "database/sql/connection.h"
#include "model/zindo.h"

namespace database::zindo::detail {

// Column 0 of the one row the query must yield, as a 64-bit integer; the SQL layer's text otherwise.
core::Result<int64_t> fetch_one_integer(sql::Connection& connection, std::string_view query,
                                        std::span<const sql::Value> params);

// "DELETE FROM zindo_item_tag_relations WHERE zindo_item_id = $1";
// "Failed to delete zindo item tag relations: "
core::Result<void> delete_zindo_item_tag_relations(sql::Connection& connection, int64_t item_id);

// The sub category row under `parent_id`, added or, when its id is stored, renamed and moved there;
// "Failed to insert sub category: "
core::Result<void> store_sub_category(sql::Connection& connection, const model::zindo::ZindoCategoryElement& sub,
                                      int64_t parent_id);

// The id of the stored sub category of that name, if any; `failure` is the message's phrase.
core::Result<std::optional<int64_t>> sub_category_id_by_name(sql::Connection& connection, std::string_view name,
                                                             std::string_view failure);

}  // namespace database::zindo::detail

#pragma once
// The sort key of the item search; the store always sorts ascending.
#include <nlohmann/json_fwd.hpp>

#include "core/result.h"
#include "model/describe.h"

namespace model::command_args {
struct CallArgs;
}

namespace model::misc {

enum class SortOrder { ItemName, ShopName, ImportedAt, PublishedAt };

constexpr auto describe_type(describe::tag<SortOrder>) {
  using describe::value;
  return describe::enumeration<SortOrder>(
      "SortOrder", "::model::misc:3:63", value(SortOrder::ItemName, "ItemName"), value(SortOrder::ShopName, "ShopName"),
      value(SortOrder::ImportedAt, "ImportedAt"), value(SortOrder::PublishedAt, "PublishedAt"));
}

core::Result<SortOrder> deserialize_sort_order(const nlohmann::json& value);
// The `sort` argument of search_items / get_filtered_and_sorted_item_ids.
core::Result<SortOrder> sort_order_from_command_arg(const command_args::CallArgs& call);

}  // namespace model::misc

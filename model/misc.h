#pragma once
// The sort key of the item search; the store always sorts ascending.
#include "model/describe.h"

namespace model::misc {

enum class SortOrder { ItemName, ShopName, ImportedAt, PublishedAt };

constexpr auto describe_type(describe::tag<SortOrder>) {
  using describe::value;
  return describe::enumeration<SortOrder>(
      "SortOrder", "::model::misc:3:63", value(SortOrder::ItemName, "ItemName"), value(SortOrder::ShopName, "ShopName"),
      value(SortOrder::ImportedAt, "ImportedAt"), value(SortOrder::PublishedAt, "PublishedAt"));
}

}  // namespace model::misc

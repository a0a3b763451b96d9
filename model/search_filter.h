#pragma once
// The filter of the item search. The library-items store turns it into SQL; its JSON form (snake
// case keys), reader, debug form and type description live here.
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "model/describe.h"
#include "model/smart_lists.h"

namespace model::command_args {
struct CallArgs;
}

namespace model::search_filter {

// Every field is optional; an absent one does not restrict the search.
struct SearchItemsFilter {
  std::optional<std::string> text;  // a query in the search syntax
  std::optional<std::string> main_category;
  std::optional<std::string> sub_category;
  std::optional<std::vector<std::string>> tag;  // an item must carry every one
  std::optional<smart_lists::AgeRestriction> age_restriction;
  bool operator==(const SearchItemsFilter&) const = default;

  static core::Result<SearchItemsFilter> deserialize(const nlohmann::json& value);
};

constexpr auto describe_type(describe::tag<SearchItemsFilter>) {
  using describe::field;
  using F = SearchItemsFilter;
  return describe::record<F>("SearchItemsFilter", "::database::items::definitions:4:48", field(&F::text, "text"),
                             field(&F::main_category, "main_category"), field(&F::sub_category, "sub_category"),
                             field(&F::tag, "tag"), field(&F::age_restriction, "age_restriction"));
}

// The object form alone.
core::Result<SearchItemsFilter> deserialize_search_items_filter(const nlohmann::json& object);
// The `filter` argument of search_items / get_filtered_and_sorted_item_ids.
core::Result<SearchItemsFilter> search_items_filter_from_command_arg(const command_args::CallArgs& call);

}  // namespace model::search_filter

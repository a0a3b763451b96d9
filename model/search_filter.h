#pragma once
// The filter of the item search. The library-items store turns it into SQL; here are its field list
// (snake case keys), from which its JSON reader, debug form and type description derive.
#include <optional>
#include <string>
#include <vector>

#include "model/describe.h"
#include "model/smart_lists.h"

namespace model::search_filter {

// Every field is optional; an absent one does not restrict the search.
struct SearchItemsFilter {
  std::optional<std::string> text;  // a query in the search syntax
  std::optional<std::string> main_category;
  std::optional<std::string> sub_category;
  std::optional<std::vector<std::string>> tag;  // an item must carry every one
  std::optional<smart_lists::AgeRestriction> age_restriction;
  bool operator==(const SearchItemsFilter&) const = default;
};

constexpr auto describe_type(describe::tag<SearchItemsFilter>) {
  using describe::field;
  using F = SearchItemsFilter;
  return describe::record<F>("SearchItemsFilter", "::database::items::definitions:4:48", field(&F::text, "text"),
                             field(&F::main_category, "main_category"), field(&F::sub_category, "sub_category"),
                             field(&F::tag, "tag"), field(&F::age_restriction, "age_restriction"));
}

}  // namespace model::search_filter

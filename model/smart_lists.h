#pragma once
// Smart lists, their criteria and the age filter shared with the item search.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/datetime.h"
#include "core/result.h"
#include "model/describe.h"

namespace model::smart_lists {

enum class AgeRestriction { All, AdultOnly, Safe };

struct SmartListCriteria {
  std::optional<std::string> text;  // an empty text is present, not absent
  std::optional<std::string> category_name;
  std::optional<std::string> subcategory_name;
  AgeRestriction age_restriction = AgeRestriction::All;
  std::vector<std::string> tags;
  bool operator==(const SmartListCriteria&) const = default;
};

struct SmartList {
  int64_t id = 0;  // row id in `smart_lists`
  std::string title;
  std::optional<std::string> description;
  std::optional<SmartListCriteria> criteria;  // absent when the caller asked to leave it out
  core::DateTime created_at;
  core::DateTime updated_at;
  bool operator==(const SmartList&) const = default;
};

constexpr auto describe_type(describe::tag<AgeRestriction>) {
  using describe::value;
  return describe::enumeration<AgeRestriction>(
      "AgeRestriction", "::model::smart_lists:25:63", value(AgeRestriction::All, "All"),
      value(AgeRestriction::AdultOnly, "AdultOnly"), value(AgeRestriction::Safe, "Safe"));
}

constexpr auto describe_type(describe::tag<SmartListCriteria>) {
  using describe::field;
  return describe::record<SmartListCriteria>(
      "SmartListCriteria", "::model::smart_lists:15:48", field(&SmartListCriteria::text, "text"),
      field(&SmartListCriteria::category_name, "categoryName", "category_name"),
      field(&SmartListCriteria::subcategory_name, "subcategoryName", "subcategory_name"),
      field(&SmartListCriteria::age_restriction, "ageRestriction", "age_restriction"),
      field(&SmartListCriteria::tags, "tags"));
}

constexpr auto describe_type(describe::tag<SmartList>) {
  using describe::field;
  return describe::record<SmartList>("SmartList", "::model::smart_lists:4:48", field(&SmartList::id, "id"),
                                     field(&SmartList::title, "title"), field(&SmartList::description, "description"),
                                     field(&SmartList::criteria, "criteria"),
                                     field(&SmartList::created_at, "createdAt", "created_at"),
                                     field(&SmartList::updated_at, "updatedAt", "updated_at"));
}

// The `age_restriction` column texts: "all", "adult_only", "safe".
std::string_view age_restriction_db_text(AgeRestriction value);
// Exactly one of the three column texts, else "Invalid age restriction: " + text.
core::Result<AgeRestriction> parse_age_restriction(std::string_view text);

}  // namespace model::smart_lists

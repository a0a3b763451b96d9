/*
 * Holds a user list as a plain value compared field by field, with a compile-time description that
 * binds each field to its external name.
 */
#pragma once
// A user list of items.
#include <cstdint>
#include <optional>
#include <string>

#include "core/datetime.h"
#include "model/describe.h"

namespace model::lists {

struct List {
  int64_t id = 0;  // row id in `lists`
  std::string title;
  std::optional<std::string> description;
  core::DateTime created_at;
  core::DateTime updated_at;
  bool operator==(const List&) const = default;
};

constexpr auto describe_type(describe::tag<List>) {
  using describe::field;
  // The two timestamps pass a second, snake_case name because their first one is camelCase.
  return describe::record<List>("List", "::model::lists:4:48", field(&List::id, "id"), field(&List::title, "title"),
                                field(&List::description, "description"),
                                field(&List::created_at, "createdAt", "created_at"),
                                field(&List::updated_at, "updatedAt", "updated_at"));
}

}  // namespace model::lists

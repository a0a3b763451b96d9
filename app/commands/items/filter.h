#pragma once
// The two searches of the library, and their typed error.
#include <boost/asio/awaitable.hpp>

#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/commands/common.h"
#include "app/commands/items/items_json.h"
#include "database/items/filter.h"
#include "model/describe.h"

namespace app::commands::items {

// The error of the two search commands. JSON: {"type":"InvalidQueryText"} or
// {"type":"DatabaseError","data":<the database error's text>}.
struct SerializableFilterItemError {
  struct InvalidQueryText {
    bool operator==(const InvalidQueryText&) const = default;
  };
  struct DatabaseError {
    std::string message;
    bool operator==(const DatabaseError&) const = default;
  };
  std::variant<InvalidQueryText, DatabaseError> value;
  bool operator==(const SerializableFilterItemError&) const = default;

  // The parse error is dropped; a database error keeps its own text, without a prefix.
  static SerializableFilterItemError from(const ::database::items::FilterItemError& error);
  static SerializableFilterItemError database_error(std::string message) { return {DatabaseError{std::move(message)}}; }
};

boost::asio::awaitable<std::expected<ItemsJson, SerializableFilterItemError>> search_items_body(
    DatabaseState& database, ::database::items::definitions::SearchItemsFilter filter, model::misc::SortOrder sort);
boost::asio::awaitable<std::expected<std::vector<std::string>, SerializableFilterItemError>>
get_filtered_and_sorted_item_ids_body(DatabaseState& database, ::database::items::definitions::SearchItemsFilter filter,
                                      model::misc::SortOrder sort,
                                      std::optional<std::vector<std::string>> target_items);

}  // namespace app::commands::items

namespace model::describe {

template <>
struct JsonWrite<app::commands::items::SerializableFilterItemError> {
  static void write(json::JsonWriter& w, const app::commands::items::SerializableFilterItemError& v);
};

template <>
struct NamedTypeInfo<app::commands::items::SerializableFilterItemError> {
  static constexpr TypeHeader header{"SerializableFilterItemError",
                                     "::quorvel_client_lib::commands::items::filter:10:46"};
  static types::Definition definition(types::TypeCollection& c);
};

}  // namespace model::describe

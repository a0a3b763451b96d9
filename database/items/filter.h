#pragma once
// Which library items match a filter, and in which order: one SELECT over the registered items
// and their marketplace and user-item data, answering the matching ids in sort order.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.h"
#include "database/items/definitions.h"
#include "database/sql/query_builder.h"
#include "model/misc.h"
#include "text_query/parser.h"

namespace database::sql {
class Connection;
}

namespace database::items {

struct EntryRows;

// The expressions a search text is matched against, in this order. None yields NULL, so the
// negation of a condition over them is its plain complement.
inline constexpr std::array<std::string_view, 8> SEARCH_TEXT_COLUMNS = {
    "COALESCE(REG_ITM.id, '')",
    "COALESCE(OVRW_ZND_ITM.name, ZND_ITM.name, '')",
    "COALESCE(SHOP.name, '')",
    "COALESCE(SHOP.subdomain, '')",
    "COALESCE(OVRW_ZND_ITM.description, ZND_ITM.description, '')",
    "COALESCE(USER_ITM_INFO.name, '')",
    "COALESCE(USER_ITM_INFO.shop_name, '')",
    "COALESCE(USER_ITM_INFO.description, '')",
};

// The search text does not parse; the parse error is kept for a developer, never shown.
struct InvalidQueryText {
  text_query::ParseError error;
};
// The SQL layer's failure: its own text ("error returned from database: ...").
struct DatabaseError {
  std::string message;
};
using FilterItemError = std::variant<InvalidQueryText, DatabaseError>;

// The statement for a filter and sort, with its bound values; fails only on a search text that
// does not parse. `target_ids` restricts the result (a given empty list is the caller's business:
// `filter_item_ids` answers it without a statement).
std::expected<sql::QueryBuilder, text_query::ParseError> build_filter_query(
    const std::optional<std::vector<std::string>>& target_ids, const definitions::SearchItemsFilter& filter,
    model::misc::SortOrder sort);

// The ids of the matching registered items, in sort order, each once. A run slower than 200 ms
// is logged at warn level under "database::items::filter". Changes nothing.
std::expected<std::vector<std::string>, FilterItemError> filter_item_ids(
    const std::optional<std::vector<std::string>>& target_ids, sql::Connection& connection,
    const definitions::SearchItemsFilter& filter, model::misc::SortOrder sort);

// What `filter_item_ids` answers with no target, the statement run over ranges of the storage order,
// which a few connections take in turn at once, and the ranges merged; the single statement answers
// instead when no connection can read beside `connection`, a range fails, or a key is neither text
// nor NULL.
// With `rows`, the ranges also read the rows and records of the entries they select, which it then
// holds; it is left empty when the single statement answered, a row or record holds a value the read
// would refuse, or the rows did not come in storage order.
std::expected<std::vector<std::string>, FilterItemError> filter_item_ids_at_once(
    sql::Connection& connection, const definitions::SearchItemsFilter& filter, model::misc::SortOrder sort,
    std::optional<EntryRows>* rows = nullptr);

}  // namespace database::items

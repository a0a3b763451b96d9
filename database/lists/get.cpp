#include "database/lists/get.h"

#include "database/items/readers.h"
#include "database/row_conversion.h"
#include "database/sql/connection.h"
#include "logging/log.h"

namespace database::lists {
namespace {

constexpr std::string_view kSelectList =
    "SELECT id, title, description, created_at, updated_at\n"
    "FROM lists\n"
    "WHERE id = $1";

constexpr std::string_view kSelectAllLists =
    "SELECT id, title, description, created_at, updated_at\n"
    "FROM lists\n"
    "ORDER BY created_at DESC";

constexpr std::string_view kSelectListItemIds =
    "SELECT item_id\n"
    "FROM list_items\n"
    "WHERE list_id = $1\n"
    "ORDER BY added_at DESC";

std::string prefixed(std::string_view phrase, const std::string& cause) { return std::string(phrase) + cause; }

// A row that does not convert is left out, with its own log line.
std::optional<model::lists::List> row_to_list(ListRow row) {
  auto list = list_from_row(std::move(row));
  if (!list) {
    logging::error(kLogTarget, "Failed to parse database data into list: {}", list.error());
    return std::nullopt;
  }
  return std::move(*list);
}

}  // namespace

core::Result<std::optional<model::lists::List>> get_list_by_id(sql::Connection& connection, int64_t list_id) {
  const auto params = sql::values(list_id);
  auto row = connection.fetch_optional(kSelectList, params);
  if (!row) return core::fail(prefixed(kFetchListFailed, row.error()));
  if (!*row) return std::optional<model::lists::List>{};
  auto columns = read_list_row(**row);
  if (!columns) return core::fail(prefixed(kFetchListFailed, columns.error()));
  auto list = list_from_row(std::move(*columns));
  if (!list) return std::unexpected(std::move(list.error()));
  return std::optional<model::lists::List>(std::move(*list));
}

core::Result<std::vector<model::lists::List>> get_all_lists(sql::Connection& connection) {
  auto cursor = connection.query(kSelectAllLists);
  if (!cursor) return core::fail(prefixed(kFetchListsFailed, cursor.error()));
  // Every row is read before any is converted: a column that cannot be read fails the whole call.
  std::vector<ListRow> rows;
  for (;;) {
    auto more = cursor->next();
    if (!more) return core::fail(prefixed(kFetchListsFailed, more.error()));
    if (!*more) break;
    auto columns = read_list_row(cursor->row());
    if (!columns) return core::fail(prefixed(kFetchListsFailed, columns.error()));
    rows.push_back(std::move(*columns));
  }
  std::vector<model::lists::List> lists;
  lists.reserve(rows.size());
  for (auto& row : rows) {
    if (auto list = row_to_list(std::move(row))) lists.push_back(std::move(*list));
  }
  return lists;
}

core::Result<std::vector<std::string>> get_list_item_ids(sql::Connection& connection, int64_t list_id) {
  const auto params = sql::values(list_id);
  auto cursor = connection.query(kSelectListItemIds, params);
  if (!cursor) return core::fail(prefixed(kFetchListItemsFailed, cursor.error()));
  std::vector<std::string> ids;
  for (;;) {
    auto more = cursor->next();
    if (!more) return core::fail(prefixed(kFetchListItemsFailed, more.error()));
    if (!*more) break;
    auto id = cursor->get<std::string>(0);
    if (!id) return core::fail(prefixed(kFetchListItemsFailed, id.error()));
    ids.push_back(std::move(*id));
  }
  return ids;
}

core::Result<std::vector<model::items::Item>> get_all_list_items(sql::Connection& connection, int64_t list_id) {
  auto ids = get_list_item_ids(connection, list_id);
  if (!ids) return std::unexpected(std::move(ids.error()));
  // The library's own reader: one query for the entries (one bound value per id, so a list of
  // more than 32766 items cannot be read), the marketplace records in one batch, the answer in
  // the order of `ids`.
  return items::get_items_by_ids(connection, *ids);
}

}  // namespace database::lists

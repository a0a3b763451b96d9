/*
 * Runs the marketplace queries that sit beside the item record, each on the connection the caller
 * passes in, and hands failures back as a fixed phrase followed by the SQL layer's text. The three
 * tag lookups differ only in their SQL and parameters and share one prepare, bind and collect
 * path. The override write builds its statement at run time, so that it names just the columns the
 * caller gave. Nothing here opens a transaction.
 */
#include "database/zindo/queries.h"

#include "database/sql/query_builder.h"
#include "database/zindo/store.h"

namespace database::zindo {
namespace {

// The join to registered_items drops tags that no library entry carries. COUNT(*) counts joined
// rows, so a tag on three registered items sorts ahead of one on two; the order among equal counts
// is unspecified.
constexpr std::string_view kAllTags =
    "SELECT zindo_tags.name FROM zindo_tags "
    "INNER JOIN zindo_item_tag_relations ON zindo_item_tag_relations.tag = zindo_tags.name "
    "INNER JOIN registered_items ri ON ri.zindo_item_id = zindo_item_tag_relations.zindo_item_id "
    "GROUP BY zindo_tags.name ORDER BY COUNT(*) DESC;";

// A macro because adjacent string literals join at compile time, which string_view constants
// cannot do. The trailing space matters: the next literal starts straight with JOIN or WHERE.
#define QUORVEL_TAGS_OF_ITEMS                                                                    \
  "SELECT zindo_tags.name FROM zindo_tags "                                                      \
  "INNER JOIN zindo_item_tag_relations ON zindo_item_tag_relations.tag = zindo_tags.name "       \
  "INNER JOIN registered_items ri ON ri.zindo_item_id = zindo_item_tag_relations.zindo_item_id " \
  "INNER JOIN zindo_items ON zindo_items.id = ri.zindo_item_id "

constexpr std::string_view kTagsByList = QUORVEL_TAGS_OF_ITEMS
    "JOIN list_items li ON ri.id = li.item_id WHERE li.list_id = $1 "
    "GROUP BY zindo_tags.name ORDER BY COUNT(*) DESC;";
// Left open after the parenthesis; get_zindo_tags_by_item_ids adds the ids, the closing
// parenthesis and the grouping.
constexpr std::string_view kTagsByItemsHead = QUORVEL_TAGS_OF_ITEMS "WHERE ri.id IN (";
#undef QUORVEL_TAGS_OF_ITEMS

// get_zindo_categories reads these columns by position, so their order must match its indexes. The
// inner join leaves out a parent that has no sub category.
constexpr std::string_view kCategories =
    "SELECT pc.name as main, sc.id as sub_id, sc.name as sub_name FROM parent_categories pc "
    "JOIN sub_categories sc ON pc.id = sc.parent_category_id ORDER BY pc.name, sc.name";

constexpr std::string_view kOrderId = "SELECT order_id FROM zindo_item_variations WHERE id = $1";

core::Result<std::vector<std::string>> tag_names(sql::Connection& connection, std::string_view phrase,
                                                 std::string_view query, std::span<const sql::Value> params) {
  auto statement = connection.prepare(query);
  if (!statement) return core::fail(std::string(phrase) + statement.error());
  sql::BindCursor cursor;
  if (auto bound = statement->bind(params, cursor); !bound) return core::fail(std::string(phrase) + bound.error());
  // Rows are collected by the column name "name", so a query passed in here must select one.
  auto names = map_tag_name_rows(*statement);
  if (!names) return core::fail(std::string(phrase) + names.error());
  return names;
}

}  // namespace

core::Result<std::vector<std::string>> get_all_zindo_tags(sql::Connection& connection) {
  return tag_names(connection, kFetchTagsFailed, kAllTags, {});
}

core::Result<std::vector<std::string>> get_zindo_tags_by_list_id(sql::Connection& connection, int64_t list_id) {
  const auto params = sql::values(list_id);
  return tag_names(connection, kFetchTagsByListIdFailed, kTagsByList, params);
}

core::Result<std::vector<std::string>> get_zindo_tags_by_item_ids(sql::Connection& connection,
                                                                  std::span<const std::string> item_ids) {
  // An empty list can match nothing, so the connection is not touched.
  if (item_ids.empty()) return std::vector<std::string>{};
  sql::QueryBuilder query(kTagsByItemsHead);
  for (std::size_t i = 0; i < item_ids.size(); ++i) {
    // The separator goes before each id but the first: three ids give two commas. An id given
    // twice does not raise the counts, since IN only tests membership.
    if (i > 0) query.push(", ");
    query.push_bind(item_ids[i]);
  }
  query.push(") GROUP BY zindo_tags.name ORDER BY COUNT(*) DESC;");
  return tag_names(connection, kFetchTagsByItemIdsFailed, query.sql(), query.values());
}

core::Result<std::vector<model::zindo::ZindoCategory>> get_zindo_categories(sql::Connection& connection) {
  auto rows = connection.fetch_all(kCategories);
  if (!rows) return core::fail(std::string(kFetchCategoriesFailed) + rows.error());
  std::vector<model::zindo::ZindoCategory> out;
  out.reserve(rows->size());
  for (const auto& row : *rows) {
    auto main = row.get<std::string>(0);
    auto sub_id = row.get<int64_t>(1);
    auto sub_name = row.get<std::string>(2);
    // One unreadable value fails the whole call, and the categories already gathered are dropped.
    if (!main) return core::fail(std::string(kFetchCategoriesFailed) + main.error());
    if (!sub_id) return core::fail(std::string(kFetchCategoriesFailed) + sub_id.error());
    if (!sub_name) return core::fail(std::string(kFetchCategoriesFailed) + sub_name.error());
    out.push_back(model::zindo::ZindoCategory{std::move(*main), {*sub_id, std::move(*sub_name)}});
  }
  return out;
}

core::Result<std::optional<int64_t>> get_order_id_from_variation_id(sql::Connection& connection, int64_t variation_id) {
  auto row = connection.fetch_one(kOrderId, sql::values(variation_id));
  if (!row) return core::fail(std::string(kFetchVariationsFailed) + row.error());
  auto order_id = row->get<std::optional<int64_t>>(0);
  if (!order_id) return core::fail(std::string(kFetchVariationsFailed) + order_id.error());
  // Unwraps only the Result; the inner optional stays, so a NULL order id is a success holding no
  // value.
  return *order_id;
}

core::Result<void> overwrite_zindo_item(sql::Connection& connection, int64_t item_id, Overwrite<std::string> name,
                                        Overwrite<std::string> description, Overwrite<bool> adult) {
  // With no field given, the SET list below would be empty, which is not valid SQL.
  if (!name.given && !description.given && !adult.given)
    return core::fail(std::string("No variables to overwrite. At least one field must be overwritten"));
  sql::QueryBuilder query("INSERT INTO overwritten_zindo_items (zindo_item_id");
  if (name.given) query.push(", name");
  if (description.given) query.push(", description");
  if (adult.given) query.push(", adult");
  query.push(") VALUES (").push_bind(item_id);
  // Values must be pushed in the order of the column names above. A cleared field writes NULL, and
  // the COALESCE in ZINDO_RECORD_COLUMNS then falls back to the marketplace's own value.
  auto value = [&query](const auto& field) {
    if (!field.given) return;
    query.push(", ");
    if (field.value)
      query.push_bind(sql::to_value(*field.value));
    else
      query.push("NULL");
  };
  value(name);
  value(description);
  value(adult);
  // For an item that already has overrides, only the given columns change. With name set and adult
  // cleared, the columns are (zindo_item_id, name, adult) and the update sets name and adult,
  // leaving a stored description alone.
  query.push(") ON CONFLICT(zindo_item_id) DO UPDATE SET ");
  // The SET list has no fixed first entry, unlike the value list, which starts with the item id,
  // so the comma depends on what was written before.
  bool first = true;
  auto assign = [&](bool given, std::string_view assignment) {
    if (!given) return;
    if (!first) query.push(", ");
    first = false;
    query.push(assignment);
  };
  assign(name.given, "name = excluded.name");
  assign(description.given, "description = excluded.description");
  assign(adult.given, "adult = excluded.adult");
  if (auto done = connection.execute(query); !done)
    return core::fail("Failed to insert overwritten zindo item: " + done.error());
  return {};
}

}  // namespace database::zindo

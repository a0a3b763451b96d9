/*
 * Turns the category names of smart list criteria into row ids and writes the tag rows of a list.
 * Neither helper opens a transaction: both run on the caller's connection, and the caller decides
 * when their work is committed.
 */
#include "database/smart_lists/criteria.h"

#include <unordered_set>

#include "database/sql/connection.h"
#include "database/sql/query_builder.h"
#include "database/value_list.h"

namespace database::smart_lists {
namespace {

// Exactly one row, or the no-row text.
core::Result<std::optional<int64_t>> lookup_id(sql::Connection& connection, std::string_view sql,
                                               const std::optional<std::string>& name, std::string_view phrase) {
  // Only an absent name skips the lookup. An empty string counts as a name, is searched for, and
  // fails if no category is called that.
  if (!name) return std::optional<int64_t>{};
  const auto params = sql::values(*name);
  auto row = connection.fetch_one(sql, params);
  if (!row) return core::fail(std::string(phrase) + row.error());
  auto id = row->get<int64_t>(0);
  if (!id) return core::fail(std::string(phrase) + id.error());
  return std::optional<int64_t>(*id);
}

}  // namespace

core::Result<CategoryIds> resolve_categories(sql::Connection& connection,
                                             const model::smart_lists::SmartListCriteria& criteria) {
  // The parent is looked up first, so when both names are unknown the error names the parent
  // category.
  auto parent = lookup_id(connection, "SELECT id FROM parent_categories WHERE name = $1", criteria.category_name,
                          "Failed to get parent category: ");
  if (!parent) return std::unexpected(std::move(parent.error()));
  auto sub = lookup_id(connection, "SELECT id FROM sub_categories WHERE name = $1", criteria.subcategory_name,
                       "Failed to get subcategory: ");
  if (!sub) return std::unexpected(std::move(sub.error()));
  return CategoryIds{*parent, *sub};
}

core::Result<void> insert_smart_list_tags(sql::Connection& connection, int64_t smart_list_id,
                                          const std::vector<std::string>& tags, std::string_view phrase) {
  // The set removes duplicates but has no fixed order, so the insertion order of the tags carries
  // no meaning.
  std::unordered_set<std::string> distinct(tags.begin(), tags.end());
  // An INSERT needs at least one row of values, so an empty set has to stop before the statement
  // is built.
  if (distinct.empty()) return {};
  sql::QueryBuilder query("INSERT INTO smart_list_tags (smart_list_id, tag) ");
  push_smart_list_tag_values(query, std::move(distinct), smart_list_id);
  if (auto done = connection.execute(query); !done) return core::fail(std::string(phrase) + done.error());
  return {};
}

}  // namespace database::smart_lists

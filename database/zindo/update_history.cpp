/*
 * Chooses which stored item to refresh next and records when a refresh happened. The selection
 * joins items to their history rows and takes the oldest instant, passing over ids the caller
 * excludes. Recording writes a new time for the item, which moves it back in that order. Both
 * directions use RFC 3339 text: one function formats it for storage, and the selection parses it
 * back.
 */
#include "database/zindo/update_history.h"

#include "database/rfc3339.h"
#include "database/sql/query_builder.h"

namespace database::zindo {

core::Result<std::optional<OutdatedItem>> select_most_outdated_zindo_item(sql::Connection& connection,
                                                                          std::span<const int64_t> excluded) {
  sql::QueryBuilder query("SELECT zindo_items.id AS zindo_item_id, last_updated_at FROM zindo_items ");
  // The left join keeps items without a history row. Their time is NULL, which SQLite sorts first
  // in ascending order, so they are picked before dated ones.
  query.push("LEFT JOIN zindo_item_update_history ON zindo_items.id = zindo_item_update_history.zindo_item_id ");
  // Without exclusions the whole clause is dropped; two ids give two bound values separated by one
  // comma.
  if (!excluded.empty()) {
    query.push("WHERE zindo_items.id NOT IN (");
    for (std::size_t i = 0; i < excluded.size(); ++i) {
      if (i > 0) query.push(", ");
      query.push_bind(excluded[i]);
    }
    query.push(") ");
  }
  // By instant: the texts carry the offset of the zone they were written in, which may differ.
  query.push("ORDER BY julianday(zindo_item_update_history.last_updated_at) ASC LIMIT 1");
  auto row = connection.fetch_optional(query);
  if (!row) return core::fail("Failed to poll most outdated zindo item: " + row.error());
  // No row is a success with an empty answer: nothing is stored, or every item is excluded.
  if (!*row) return std::optional<OutdatedItem>{};
  auto id = (*row)->get<int64_t>(0);
  if (!id) return core::fail("Failed to poll most outdated zindo item: " + id.error());
  auto text = (*row)->get<std::optional<std::string>>(1);
  if (!text) return core::fail("Failed to poll most outdated zindo item: " + text.error());
  OutdatedItem out{*id, std::nullopt};
  if (*text) {
    auto at = parse_rfc3339(**text);
    if (!at) return core::fail("Failed to parse last updated at: " + at.error());
    out.last_updated_at = *at;
  }
  return std::optional<OutdatedItem>(out);
}

std::string update_history_text(const core::DateTime& at) {
  return core::format_rfc3339(at, core::FractionStyle::Shortest, core::OffsetStyle::Numeric);
}

core::Result<void> record_zindo_item_update(sql::Connection& connection, int64_t item_id, const core::DateTime& now) {
  auto done = connection.execute(
      "INSERT OR REPLACE INTO zindo_item_update_history (zindo_item_id, last_updated_at) VALUES ($1, $2)",
      sql::values(item_id, update_history_text(now)));
  if (!done) return core::fail("Failed to update zindo item update history: " + done.error());
  return {};
}

}  // namespace database::zindo

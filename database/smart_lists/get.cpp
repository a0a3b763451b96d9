/*
 * Reads smart lists in two stages: the list row first, then one criteria statement for that list
 * unless the caller omits it. A list row goes through read_list_row and smart_list_from_row to
 * become a SmartList, which with_criteria completes. The criteria statement folds category names,
 * age restriction and tags into one row; it is decoded into a CriteriaRow and becomes
 * SmartListCriteria once exactly one row was found. Failed statements and column reads get a
 * prefix here, while errors already worded by a helper pass through unchanged.
 */
#include "database/smart_lists/get.h"

#include <nlohmann/json.hpp>

#include "database/row_conversion.h"
#include "database/sql/connection.h"
#include "logging/log.h"
#include "model/describe_read.h"

namespace database::smart_lists {
namespace {

using model::smart_lists::SmartList;
using model::smart_lists::SmartListCriteria;

// Joining the tags repeats the criteria row once per tag, and GROUP BY c.id folds the copies back
// into one. Grouping by the criteria id rather than the list id keeps two criteria rows of one
// list apart, so the reader can notice them. The LEFT JOINs keep a row that has no tags or
// categories. For a list without tags the join yields a single NULL tag; the filter drops it, as
// the array would otherwise hold a null, which is no text.
constexpr std::string_view kSelectCriteria =
    "SELECT\n"
    "    c.id,\n"
    "    c.text,\n"
    "    pc.name as parent_category_name,\n"
    "    sc.name as subcategory_name,\n"
    "    c.age_restriction,\n"
    "    JSON_GROUP_ARRAY(t.tag) filter ( where t.tag is not null ) AS tags_json\n"
    "FROM\n"
    "    smart_list_criteria AS c\n"
    "LEFT JOIN smart_list_tags AS t ON c.smart_list_id = t.smart_list_id\n"
    "LEFT JOIN parent_categories AS pc ON c.category_id = pc.id\n"
    "LEFT JOIN sub_categories AS sc ON c.subcategory_id = sc.id\n"
    "WHERE\n"
    "    c.smart_list_id = $1\n"
    "GROUP BY\n"
    "    c.id";

constexpr std::string_view kSelectSmartList =
    "SELECT id, title, description, created_at, updated_at\n"
    "FROM smart_lists\n"
    "WHERE id = $1";

constexpr std::string_view kSelectAllSmartLists =
    "SELECT id, title, description, created_at, updated_at\n"
    "FROM smart_lists";

constexpr std::string_view kFetchCriteriaFailed = "Failed to fetch smart list criteria: ";
// Zero-based position of tags_json in kSelectCriteria; a column added or moved there must be
// followed here and in read_criteria_row.
constexpr int kTagsColumn = 5;

// Holds the decoded columns while the age restriction is still the stored text, so reading a
// column and interpreting its value fail with different messages.
struct CriteriaRow {
  std::optional<std::string> text;
  std::optional<std::string> parent_category_name;
  std::optional<std::string> subcategory_name;
  std::string age_restriction;
  std::vector<std::string> tags;
};

// The JSON array of `tags_json`; NULL gives no tags. A text that is no array of texts is a
// decoding failure of that column.
core::Result<std::vector<std::string>> decode_tags(const sql::Row& row) {
  auto text = row.get<std::optional<std::string>>(kTagsColumn);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return std::vector<std::string>{};
  // With exceptions off, malformed text yields a discarded value, which the next check turns into
  // an ordinary error result.
  auto json = nlohmann::json::parse(**text, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return core::fail(sql::decoding_error(kTagsColumn, "invalid JSON text"));
  auto tags = model::describe::from_json<std::vector<std::string>>(json);
  if (!tags) return core::fail(sql::decoding_error(kTagsColumn, tags.error()));
  return std::move(*tags);
}

core::Result<CriteriaRow> read_criteria_row(const sql::Row& row) {
  CriteriaRow out;
  // The id is read only to check that it decodes; its value is not kept.
  if (auto id = row.get<int64_t>(0); !id) return std::unexpected(std::move(id.error()));
  auto text = row.get<std::optional<std::string>>(1);
  if (!text) return std::unexpected(std::move(text.error()));
  auto parent = row.get<std::optional<std::string>>(2);
  if (!parent) return std::unexpected(std::move(parent.error()));
  auto sub = row.get<std::optional<std::string>>(3);
  if (!sub) return std::unexpected(std::move(sub.error()));
  auto age = row.get<std::string>(4);
  if (!age) return std::unexpected(std::move(age.error()));
  auto tags = decode_tags(row);
  if (!tags) return std::unexpected(std::move(tags.error()));
  return CriteriaRow{std::move(*text), std::move(*parent), std::move(*sub), std::move(*age), std::move(*tags)};
}

// Takes the list by value and hands it back completed. With omit_criteria no statement runs, so a
// list whose criteria row is gone can still be read.
core::Result<SmartList> with_criteria(sql::Connection& connection, SmartList list, bool omit_criteria) {
  if (omit_criteria) return list;
  auto criteria = get_smart_list_criteria(connection, list.id);
  if (!criteria) return std::unexpected(std::move(criteria.error()));
  list.criteria = std::move(*criteria);
  return list;
}

}  // namespace

core::Result<SmartListCriteria> get_smart_list_criteria(sql::Connection& connection, int64_t smart_list_id) {
  const auto params = sql::values(smart_list_id);
  // Fetches all rows rather than one, because a second criteria row has to be reported instead of
  // silently ignored.
  auto rows = connection.fetch_all(kSelectCriteria, params);
  if (!rows) return core::fail(std::string(kFetchCriteriaFailed) + rows.error());
  std::vector<CriteriaRow> decoded;
  decoded.reserve(rows->size());
  for (const auto& row : *rows) {
    auto criteria = read_criteria_row(row);
    if (!criteria) return core::fail(std::string(kFetchCriteriaFailed) + criteria.error());
    decoded.push_back(std::move(*criteria));
  }
  if (decoded.empty()) return core::fail("No criteria found for the smart list");
  if (decoded.size() > 1) return core::fail("Multiple criteria found for the same smart list unexpectedly");

  CriteriaRow& row = decoded.front();
  // Interpreted only after the row count is settled, so a duplicate row is reported as such even
  // if its age restriction is also unreadable.
  auto age = model::smart_lists::parse_age_restriction(row.age_restriction);
  if (!age) return core::fail("Failed to parse age restriction: " + age.error());
  return SmartListCriteria{std::move(row.text), std::move(row.parent_category_name), std::move(row.subcategory_name),
                           *age, std::move(row.tags)};
}

core::Result<std::optional<SmartList>> get_smart_list_by_id(sql::Connection& connection, int64_t smart_list_id,
                                                            bool omit_criteria) {
  const auto params = sql::values(smart_list_id);
  auto row = connection.fetch_optional(kSelectSmartList, params);
  if (!row) return core::fail(std::string(kFetchSmartListFailed) + row.error());
  // The outer result tells failure from success, the inner optional tells whether the row exists;
  // an unknown id is a success holding nothing.
  if (!*row) return std::optional<SmartList>{};
  auto columns = read_list_row(**row);
  if (!columns) return core::fail(std::string(kFetchSmartListFailed) + columns.error());
  auto list = smart_list_from_row(std::move(*columns));
  if (!list) return std::unexpected(std::move(list.error()));
  auto full = with_criteria(connection, std::move(*list), omit_criteria);
  if (!full) return std::unexpected(std::move(full.error()));
  return std::optional<SmartList>(std::move(*full));
}

core::Result<std::vector<SmartList>> get_all_smart_lists(sql::Connection& connection, bool omit_criteria) {
  // Every row is in memory before the first criteria statement needs the connection again.
  auto rows = connection.fetch_all(kSelectAllSmartLists);
  if (!rows) return core::fail(std::string(kFetchSmartListFailed) + rows.error());
  std::vector<SmartListRow> columns;
  columns.reserve(rows->size());
  for (const auto& row : *rows) {
    auto read = read_list_row(row);
    if (!read) return core::fail(std::string(kFetchSmartListFailed) + read.error());
    columns.push_back(std::move(*read));
  }
  std::vector<SmartList> lists;
  lists.reserve(columns.size());
  for (auto& row : columns) {
    auto list = smart_list_from_row(std::move(row));
    // Only a failed conversion skips its row. A column that could not be read has already ended
    // the call above, and a failed criteria read ends it below.
    if (!list) {
      logging::error(kLogTarget, "Failed to parse database data into smart list: {}", list.error());
      continue;
    }
    // Costs one more statement for each converted list: three lists take four statements in total,
    // or just one when criteria are omitted.
    auto full = with_criteria(connection, std::move(*list), omit_criteria);
    if (!full) return std::unexpected(std::move(full.error()));
    lists.push_back(std::move(*full));
  }
  return lists;
}

}  // namespace database::smart_lists

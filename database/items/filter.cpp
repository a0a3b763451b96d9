#include "database/items/filter.h"

#include <chrono>

#include "database/sql/connection.h"
#include "logging/log.h"
#include "text_query/condition.h"

namespace database::items {

using model::misc::SortOrder;

namespace {

constexpr std::string_view kLogTarget = "database::items::filter";

constexpr std::string_view kBaseQuery =
    "SELECT DISTINCT REG_ITM.id"
    " FROM registered_items AS REG_ITM"
    " LEFT JOIN zindo_items AS ZND_ITM ON REG_ITM.zindo_item_id = ZND_ITM.id"
    " LEFT JOIN user_item_info AS USER_ITM_INFO ON REG_ITM.user_item_info_id = USER_ITM_INFO.id"
    " LEFT JOIN shops AS SHOP ON ZND_ITM.shop_subdomain = SHOP.subdomain"
    " LEFT JOIN overwritten_zindo_items AS OVRW_ZND_ITM ON ZND_ITM.id = OVRW_ZND_ITM.zindo_item_id"
    " LEFT JOIN sub_categories AS SUB_CAT ON ZND_ITM.sub_category = SUB_CAT.id"
    " LEFT JOIN sub_categories AS USER_SUB_CAT ON USER_ITM_INFO.sub_category = USER_SUB_CAT.id"
    " LEFT JOIN parent_categories AS PAR_CAT ON SUB_CAT.parent_category_id = PAR_CAT.id"
    " LEFT JOIN parent_categories AS USER_PAR_CAT ON USER_SUB_CAT.parent_category_id = USER_PAR_CAT.id"
    " WHERE 1 = 1";

constexpr std::string_view kAdultCondition = " AND COALESCE(OVRW_ZND_ITM.adult, ZND_ITM.adult, USER_ITM_INFO.adult) = ";

// The tag condition, split at its two placeholders.
constexpr std::string_view kTagHead =
    " AND (EXISTS (SELECT 1 FROM zindo_item_tag_relations ZITR WHERE ZITR.zindo_item_id = ZND_ITM.id AND ZITR.tag = ";
constexpr std::string_view kTagMiddle =
    ") OR EXISTS (SELECT 1 FROM overwritten_zindo_item_tags OZIT WHERE OZIT.zindo_item_id = ZND_ITM.id AND OZIT.tag = ";
constexpr std::string_view kTagTail = "))";

std::string_view order_by(SortOrder sort) {
  switch (sort) {
    case SortOrder::ItemName: return " ORDER BY COALESCE(OVRW_ZND_ITM.name, ZND_ITM.name, USER_ITM_INFO.name) ASC";
    case SortOrder::ShopName: return " ORDER BY COALESCE(SHOP.name, USER_ITM_INFO.shop_name) ASC";
    case SortOrder::ImportedAt: return " ORDER BY COALESCE(REG_ITM.created_at, USER_ITM_INFO.created_at) ASC";
    case SortOrder::PublishedAt: break;
  }
  return " ORDER BY ZND_ITM.published_at ASC";
}

// The condition writer's view of the statement under construction.
class QuerySink final : public text_query::SqlSink {
 public:
  explicit QuerySink(sql::QueryBuilder& query) : query_(query) {}
  void push_sql(std::string_view fragment) override { query_.push(fragment); }
  void push_bind(std::string value) override { query_.push_bind(std::move(value)); }

 private:
  sql::QueryBuilder& query_;
};

}  // namespace

std::expected<sql::QueryBuilder, text_query::ParseError> build_filter_query(
    const std::optional<std::vector<std::string>>& target_ids, const definitions::SearchItemsFilter& filter,
    SortOrder sort) {
  sql::QueryBuilder query(kBaseQuery);
  if (target_ids && !target_ids->empty()) {
    query.push(" AND REG_ITM.id IN (");
    for (std::size_t i = 0; i < target_ids->size(); ++i) {
      if (i != 0) query.push(",");
      query.push_bind((*target_ids)[i]);
    }
    query.push(")");
  }
  if (filter.text && !filter.text->empty()) {
    query.push(" AND ");
    auto tree = text_query::parse_query(*filter.text);
    if (!tree) return std::unexpected(std::move(tree.error()));
    QuerySink sink(query);
    text_query::push_query_condition(*tree, sink, SEARCH_TEXT_COLUMNS);
  }
  if (filter.main_category) {
    query.push(" AND COALESCE(PAR_CAT.name, USER_PAR_CAT.name) = ");
    query.push_bind(*filter.main_category);
  }
  if (filter.sub_category) {
    query.push(" AND COALESCE(SUB_CAT.name, USER_SUB_CAT.name) = ");
    query.push_bind(*filter.sub_category);
  }
  if (filter.age_restriction == model::smart_lists::AgeRestriction::AdultOnly) {
    query.push(kAdultCondition).push("1");
  } else if (filter.age_restriction == model::smart_lists::AgeRestriction::Safe) {
    query.push(kAdultCondition).push("0");
  }
  if (filter.tag) {
    for (const std::string& tag : *filter.tag) {
      query.push(kTagHead).push_bind(tag).push(kTagMiddle).push_bind(tag).push(kTagTail);
    }
  }
  query.push(order_by(sort));
  return query;
}

std::expected<std::vector<std::string>, FilterItemError> filter_item_ids(
    const std::optional<std::vector<std::string>>& target_ids, sql::Connection& connection,
    const definitions::SearchItemsFilter& filter, SortOrder sort) {
  if (target_ids && target_ids->empty()) return std::vector<std::string>{};
  auto query = build_filter_query(target_ids, filter, sort);
  if (!query) return std::unexpected(FilterItemError{InvalidQueryText{std::move(query.error())}});

  const auto started = std::chrono::steady_clock::now();
  auto rows = connection.fetch_all(*query);
  if (!rows) return std::unexpected(FilterItemError{DatabaseError{std::move(rows.error())}});
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  if (elapsed.count() > 200) logging::warn(kLogTarget, "Query time is too long: {}ms", elapsed.count());

  std::vector<std::string> ids;
  ids.reserve(rows->size());
  for (const auto& row : *rows) {
    auto id = row.get<std::string>(0);
    if (!id) return std::unexpected(FilterItemError{DatabaseError{std::move(id.error())}});
    ids.push_back(std::move(*id));
  }
  return ids;
}

}  // namespace database::items

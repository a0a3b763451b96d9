/*
 * Appends placeholders and bindings in the same pass, so the nth "?" matches the nth value. The
 * three builders return the query they were given, which allows chaining, and differ in row width
 * and in whether they copy or consume the texts.
 */
#include "database/value_list.h"

namespace database {

sql::QueryBuilder& push_pair_values(sql::QueryBuilder& query, const std::vector<std::string>& texts,
                                    const int64_t& id) {
  query.push("VALUES ");
  bool first = true;
  for (const auto& text : texts) {
    query.push(first ? "(" : ", (").push_bind(id).push(", ").push_bind(text).push(")");
    first = false;
  }
  return query;
}

sql::QueryBuilder& push_smart_list_tag_values(sql::QueryBuilder& query, std::unordered_set<std::string> tags,
                                              const int64_t& id) {
  query.push("VALUES ");
  bool first = true;
  while (!tags.empty()) {
    // Elements of a set are const in place; extracting the node gives a mutable string that can be
    // moved out, and shrinks the set until the loop ends.
    auto node = tags.extract(tags.begin());
    query.push(first ? "(" : ", (").push_bind(id).push(", ").push_bind(std::move(node.value())).push(")");
    first = false;
  }
  return query;
}

sql::QueryBuilder& push_single_values(sql::QueryBuilder& query, const std::vector<std::string>& texts) {
  query.push("VALUES ");
  bool first = true;
  for (const auto& text : texts) {
    query.push(first ? "(" : ", (").push_bind(text).push(")");
    first = false;
  }
  return query;
}

}  // namespace database

/*
 * Turns a query tree into SQL by recursive descent, appending to the sink in text order so that
 * placeholders and bound values stay paired. Each kind of node adds its own parentheses, so
 * precedence does not depend on the surroundings.
 */
#include "text_query/condition.h"

namespace text_query {

namespace {

void push_term(const Term& term, SqlSink& sink, std::span<const std::string_view> columns) {
  // "ab" over two columns gives "(c1 LIKE ? OR c2 LIKE ?)" with "%ab%" bound twice, once per
  // placeholder.
  const std::string pattern = "%" + term.text + "%";
  sink.push_sql("(");
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) sink.push_sql(" OR ");
    sink.push_sql(columns[i]);
    sink.push_sql(" LIKE ");
    sink.push_bind(pattern);
  }
  sink.push_sql(")");
}

// All operands of a chain inside one pair of parentheses, so SQLite's parser stack does not grow
// with the chain's length.
void push_chain(const std::vector<QueryNode>& operands, std::string_view op, SqlSink& sink,
                std::span<const std::string_view> columns) {
  sink.push_sql("(");
  for (std::size_t i = 0; i < operands.size(); ++i) {
    if (i > 0) sink.push_sql(op);
    push_query_condition(operands[i], sink, columns);
  }
  sink.push_sql(")");
}

}  // namespace

void push_query_condition(const QueryNode& node, SqlSink& sink, std::span<const std::string_view> columns) {
  if (const auto* term = std::get_if<Term>(&node.value)) {
    push_term(*term, sink, columns);
  } else if (const auto* both = std::get_if<And>(&node.value)) {
    push_chain(both->operands, " AND ", sink, columns);
  } else if (const auto* either = std::get_if<Or>(&node.value)) {
    push_chain(either->operands, " OR ", sink, columns);
  } else {
    // The remaining kind must be `Not`; a new node kind without its own branch would make
    // `std::get` throw.
    sink.push_sql("NOT (");
    push_query_condition(*std::get<Not>(node.value).inner, sink, columns);
    sink.push_sql(")");
  }
}

}  // namespace text_query

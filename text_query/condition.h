#pragma once
// Writes a query tree as one parenthesised SQL condition: each term is looked for, as a
// substring, in every one of the given column expressions. The user's text only ever
// reaches the statement as bound values.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text_query/query_node.h"

namespace text_query {

// The statement under construction: SQL text with positional "?" placeholders and the
// values bound to them, in placeholder order.
class SqlSink {
 public:
  virtual ~SqlSink() = default;
  // Appends a fragment of the program's own SQL unchanged.
  virtual void push_sql(std::string_view fragment) = 0;
  // Appends the placeholder "?" and binds the value to it as text.
  virtual void push_bind(std::string value) = 0;
};

// A plain sink that keeps the text and the values.
class SqlBuffer final : public SqlSink {
 public:
  void push_sql(std::string_view fragment) override { sql_ += fragment; }
  void push_bind(std::string value) override {
    sql_ += '?';
    binds_.push_back(std::move(value));
  }
  const std::string& sql() const { return sql_; }
  const std::vector<std::string>& binds() const { return binds_; }

 private:
  std::string sql_;
  std::vector<std::string> binds_;
};

// Appends the condition for `node` over `columns` (fixed SQL expressions of the program,
// never user text; at least one, none yielding NULL so that NOT is the plain complement).
// Writes no leading or trailing blank: the caller joins it to the rest of the statement.
// "%" and "_" inside a term act as LIKE wildcards; ASCII letters match without regard to case.
// A chain is written in one pair of parentheses, "(A AND B AND C)", which for two operands is
// "(A AND B)" as ever and for more means what the left-grouped "((A AND B) AND C)" means.
void push_query_condition(const QueryNode& node, SqlSink& sink, std::span<const std::string_view> columns);

}  // namespace text_query

#pragma once
// An SQL text with positional "?" placeholders, built together with the values bound to them.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "database/sql/value.h"

namespace database::sql {

class QueryBuilder {
 public:
  QueryBuilder() = default;
  explicit QueryBuilder(std::string_view head) : sql_(head) {}

  // Appends a fragment of SQL text unchanged.
  QueryBuilder& push(std::string_view fragment) {
    sql_.append(fragment);
    return *this;
  }
  // Appends the placeholder "?" and binds the value to it.
  QueryBuilder& push_bind(Value value) {
    sql_.push_back('?');
    values_.push_back(std::move(value));
    return *this;
  }

  const std::string& sql() const { return sql_; }
  std::span<const Value> values() const { return values_; }

 private:
  std::string sql_;
  std::vector<Value> values_;
};

}  // namespace database::sql

#pragma once
// A result row, owned: its values stay valid after the statement has moved on.
#include <string>
#include <vector>

#include "core/result.h"
#include "database/sql/decode.h"
#include "database/sql/value.h"

namespace database::sql {

class Row {
 public:
  Row() = default;
  explicit Row(std::vector<Value> values) : values_(std::move(values)) {}

  size_t size() const { return values_.size(); }
  const Value& value(size_t column) const { return values_.at(column); }
  const std::vector<Value>& values() const { return values_; }

  // The column decoded as T, or "error occurred while decoding column N: ..." on a mismatch.
  template <typename T>
  core::Result<T> get(int column) const {
    if (column < 0 || static_cast<size_t>(column) >= values_.size()) return core::fail(index_error(column));
    return decode_column<T>(ValueRef::of(values_[column]), column);
  }

 private:
  std::string index_error(int column) const;
  std::vector<Value> values_;
};

}  // namespace database::sql

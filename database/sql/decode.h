#pragma once
// Reading typed values out of result columns, with the SQL layer's decoding messages.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "database/sql/value.h"

namespace database::sql {

// A borrowed view of one column value; text and blob bytes stay owned by the row or statement.
struct ValueRef {
  SqlType type = SqlType::Null;
  int64_t integer = 0;
  double real = 0;
  std::string_view bytes;  // TEXT or BLOB contents

  static ValueRef of(const Value& value);
};

// "error occurred while decoding column N: <cause>"
std::string decoding_error(int column, std::string_view cause);

inline constexpr std::string_view kOutOfRange = "out of range integral type conversion attempted";
std::string mismatch_cause(std::string_view expected, SqlType found);

// A decoder turns a value into T or yields the cause of the failure (without the column prefix).
template <typename T>
struct Decoder;

template <>
struct Decoder<int64_t> {
  static core::Result<int64_t> decode(const ValueRef& v);
};
template <>
struct Decoder<int32_t> {
  static core::Result<int32_t> decode(const ValueRef& v);
};
template <>
struct Decoder<uint32_t> {
  static core::Result<uint32_t> decode(const ValueRef& v);
};
template <>
struct Decoder<bool> {
  static core::Result<bool> decode(const ValueRef& v);
};
template <>
struct Decoder<double> {
  static core::Result<double> decode(const ValueRef& v);
};
template <>
struct Decoder<std::string> {
  static core::Result<std::string> decode(const ValueRef& v);
};
template <>
struct Decoder<Bytes> {
  static core::Result<Bytes> decode(const ValueRef& v);
};
template <>
struct Decoder<Value> {
  static core::Result<Value> decode(const ValueRef& v);
};
template <typename T>
struct Decoder<std::optional<T>> {
  static core::Result<std::optional<T>> decode(const ValueRef& v) {
    if (v.type == SqlType::Null) return std::optional<T>{};
    auto inner = Decoder<T>::decode(v);
    if (!inner) return std::unexpected(std::move(inner.error()));
    return std::optional<T>(std::move(*inner));
  }
};

// Decodes column `column` of a value, prefixing a failure with the column's index.
template <typename T>
core::Result<T> decode_column(const ValueRef& v, int column) {
  auto result = Decoder<T>::decode(v);
  if (!result) return core::fail(decoding_error(column, result.error()));
  return result;
}

}  // namespace database::sql

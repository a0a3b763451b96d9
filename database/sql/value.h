#pragma once
// Values bound to statements and read back from rows.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace database::sql {

using Bytes = std::vector<uint8_t>;

struct Null {
  bool operator==(const Null&) const = default;
};

// One SQLite value: NULL, INTEGER, REAL, TEXT or BLOB.
using Value = std::variant<Null, int64_t, double, std::string, Bytes>;

// SQLite's fundamental type names, as used in decoding messages.
enum class SqlType { Null, Integer, Real, Text, Blob };
std::string_view type_name(SqlType type);
SqlType type_of(const Value& value);

// Conversions for binding: booleans become 0/1, absent optionals NULL.
inline Value to_value(Null) { return Null{}; }
inline Value to_value(std::nullopt_t) { return Null{}; }
inline Value to_value(bool v) { return int64_t{v ? 1 : 0}; }
inline Value to_value(int v) { return int64_t{v}; }
inline Value to_value(unsigned v) { return int64_t{v}; }
inline Value to_value(long v) { return int64_t{v}; }
inline Value to_value(long long v) { return int64_t{v}; }
inline Value to_value(double v) { return v; }
inline Value to_value(std::string v) { return v; }
inline Value to_value(std::string_view v) { return std::string(v); }
inline Value to_value(const char* v) { return std::string(v); }
inline Value to_value(Bytes v) { return v; }
inline Value to_value(Value v) { return v; }
template <typename T>
Value to_value(std::optional<T> v) {
  if (!v) return Null{};
  return to_value(std::move(*v));
}

// Builds a parameter list: `sql::values(1, "a", std::nullopt_t...)`.
template <typename... Args>
std::vector<Value> values(Args&&... args) {
  std::vector<Value> out;
  out.reserve(sizeof...(Args));
  (out.push_back(to_value(std::forward<Args>(args))), ...);
  return out;
}

}  // namespace database::sql

/*
 * Converts borrowed column values into C++ types, going by the stored type and refusing most
 * conversions between types. A decoder checks the type tag before it reads the matching field, and
 * on failure returns a bare cause; decode_column then adds the column number through
 * decoding_error. Text and blobs are copied out, so a decoded result no longer depends on the row
 * or statement.
 */
#include "database/sql/decode.h"

#include <fmt/format.h>

#include <limits>

namespace database::sql {

std::string_view type_name(SqlType type) {
  switch (type) {
    case SqlType::Null: return "NULL";
    case SqlType::Integer: return "INTEGER";
    case SqlType::Real: return "REAL";
    case SqlType::Text: return "TEXT";
    case SqlType::Blob: return "BLOB";
  }
  return "NULL";
}

// The case numbers follow the order of the alternatives in Value, so a change of that order must
// be made here too.
SqlType type_of(const Value& value) {
  switch (value.index()) {
    case 1: return SqlType::Integer;
    case 2: return SqlType::Real;
    case 3: return SqlType::Text;
    case 4: return SqlType::Blob;
    default: return SqlType::Null;
  }
}

// At most one of the branches matches; the other fields keep their defaults. For text and blobs
// the view points into `value`, which must outlive it.
ValueRef ValueRef::of(const Value& value) {
  ValueRef r;
  r.type = type_of(value);
  if (auto* i = std::get_if<int64_t>(&value)) r.integer = *i;
  if (auto* d = std::get_if<double>(&value)) r.real = *d;
  if (auto* s = std::get_if<std::string>(&value)) r.bytes = *s;
  if (auto* b = std::get_if<Bytes>(&value))
    r.bytes = std::string_view(reinterpret_cast<const char*>(b->data()), b->size());
  return r;
}

std::string decoding_error(int column, std::string_view cause) {
  return fmt::format("error occurred while decoding column {}: {}", column, cause);
}

std::string mismatch_cause(std::string_view expected, SqlType found) {
  // An optional target does not get here for NULL: its decoder returns empty before it calls the
  // inner one.
  if (found == SqlType::Null) return fmt::format("unexpected NULL where a value of SQL type {} was expected", expected);
  return fmt::format("mismatched types; expected a value of SQL type {}, found {}", expected, type_name(found));
}

namespace {

template <typename T>
core::Result<T> narrow_integer(const ValueRef& v) {
  if (v.type != SqlType::Integer) return core::fail(mismatch_cause("INTEGER", v.type));
  // The check is made in 64 bits, before the cast could wrap: for uint32_t, 4294967295 passes,
  // while 4294967296 and -1 fail.
  if (v.integer < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
      v.integer > static_cast<int64_t>(std::numeric_limits<T>::max()))
    return core::fail(std::string(kOutOfRange));
  return static_cast<T>(v.integer);
}

}  // namespace

core::Result<int64_t> Decoder<int64_t>::decode(const ValueRef& v) {
  if (v.type != SqlType::Integer) return core::fail(mismatch_cause("INTEGER", v.type));
  return v.integer;
}

core::Result<int32_t> Decoder<int32_t>::decode(const ValueRef& v) { return narrow_integer<int32_t>(v); }
core::Result<uint32_t> Decoder<uint32_t>::decode(const ValueRef& v) { return narrow_integer<uint32_t>(v); }

core::Result<bool> Decoder<bool>::decode(const ValueRef& v) {
  if (v.type != SqlType::Integer) return core::fail(mismatch_cause("INTEGER", v.type));
  // Any nonzero integer counts as true, so 2 and -1 do as well.
  return v.integer != 0;
}

core::Result<double> Decoder<double>::decode(const ValueRef& v) {
  if (v.type == SqlType::Real) return v.real;
  // An integer is widened, 3 to 3.0; beyond 2^53 it may be rounded. The integer decoders do not
  // accept REAL in return.
  if (v.type == SqlType::Integer) return static_cast<double>(v.integer);
  return core::fail(mismatch_cause("REAL", v.type));
}

core::Result<std::string> Decoder<std::string>::decode(const ValueRef& v) {
  if (v.type != SqlType::Text) return core::fail(mismatch_cause("TEXT", v.type));
  return std::string(v.bytes);
}

// Text is accepted as well: its bytes are well defined and nothing is lost.
core::Result<Bytes> Decoder<Bytes>::decode(const ValueRef& v) {
  if (v.type != SqlType::Blob && v.type != SqlType::Text) return core::fail(mismatch_cause("BLOB", v.type));
  return Bytes(v.bytes.begin(), v.bytes.end());
}

core::Result<Value> Decoder<Value>::decode(const ValueRef& v) {
  switch (v.type) {
    case SqlType::Null: return Value{Null{}};
    case SqlType::Integer: return Value{v.integer};
    case SqlType::Real: return Value{v.real};
    case SqlType::Text: return Value{std::string(v.bytes)};
    case SqlType::Blob: return Value{Bytes(v.bytes.begin(), v.bytes.end())};
  }
  return Value{Null{}};
}

}  // namespace database::sql

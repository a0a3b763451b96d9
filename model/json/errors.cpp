/*
 * Builds the wording of JSON reader failures. A found_ helper phrases the value that was met, and
 * its result goes as `found` into invalid_type or invalid_value. For a value already parsed by
 * nlohmann, describe picks the helper; the lexer calls the helpers directly. Nothing here holds
 * state or knows a position, so whoever raises the error adds line and column.
 */
#include "model/json/errors.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "model/debug.h"
#include "model/json/writer.h"

namespace model::json {

std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }

std::string duplicate_field(std::string_view key) { return fmt::format("duplicate field `{}`", key); }

std::string one_of(std::span<const std::string_view> names) {
  switch (names.size()) {
    case 0: return "there are no variants";
    case 1: return fmt::format("`{}`", names[0]);
    case 2: return fmt::format("`{}` or `{}`", names[0], names[1]);
    default: {
      std::string out = "one of ";
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (i != 0) out.append(", ");
        fmt::format_to(std::back_inserter(out), "`{}`", names[i]);
      }
      return out;
    }
  }
}

std::string unknown_variant(std::string_view value, std::span<const std::string_view> names) {
  // Handled apart because one_of's text for an empty list would not read well after "expected".
  if (names.empty()) return fmt::format("unknown variant `{}`, there are no variants", value);
  return fmt::format("unknown variant `{}`, expected {}", value, one_of(names));
}

std::string invalid_type(std::string_view found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found, expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", found, expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string found_null() { return "null"; }
std::string found_bool(bool value) { return value ? "boolean `true`" : "boolean `false`"; }
std::string found_integer(int64_t value) { return fmt::format("integer `{}`", value); }
std::string found_unsigned(uint64_t value) { return fmt::format("integer `{}`", value); }
// format_double keeps ".0" on whole numbers below 1e16, so 3.0 is not mistaken for an integer.
std::string found_float(double value) { return fmt::format("floating point `{}`", format_double(value)); }
std::string found_string(std::string_view value) { return "string " + debug::quoted(value); }
std::string found_sequence() { return "sequence"; }
std::string found_map() { return "map"; }

std::string describe(const nlohmann::json& value) {
  using T = nlohmann::json::value_t;
  // get_ref converts nothing and throws when the stored type differs, so each case must ask for
  // exactly the type its label names.
  switch (value.type()) {
    case T::null: return found_null();
    case T::boolean: return found_bool(value.get_ref<const bool&>());
    case T::number_integer: return found_integer(value.get_ref<const int64_t&>());
    // The nlohmann parser stores integers without a minus sign as unsigned: 5 arrives here, -5 in
    // the case above.
    case T::number_unsigned: return found_unsigned(value.get_ref<const uint64_t&>());
    case T::number_float: return found_float(value.get_ref<const double&>());
    case T::string: return found_string(value.get_ref<const std::string&>());
    case T::array: return found_sequence();
    case T::object: return found_map();
    case T::binary: return "byte array";
    // Leaves the switch for the fallback text below it.
    case T::discarded: break;
  }
  return "unit value";
}

}  // namespace model::json

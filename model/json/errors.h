#pragma once
// The reader messages shared by every JSON reader of the program:
//   missing field `x` / duplicate field `x`
//   unknown variant `x`, expected one of `A`, `B`, `C`   (two names: expected `a` or `b`)
//   invalid type: <found>, expected <text>
//   invalid value: <found>, expected <text>
//   invalid length N, expected <text>
// <found> describes the value met: null, boolean `true`, integer `5`, floating point `3.0`,
// string "a" (escaped as in debug forms), sequence, map.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>

namespace model::json {

std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string unknown_variant(std::string_view value, std::span<const std::string_view> names);
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`"; "there are no variants" for none.
std::string one_of(std::span<const std::string_view> names);

std::string found_null();
std::string found_bool(bool value);
std::string found_integer(int64_t value);
std::string found_unsigned(uint64_t value);
std::string found_float(double value);
std::string found_string(std::string_view value);
std::string found_sequence();
std::string found_map();

// The description of a parsed value, for invalid-type and invalid-value messages.
std::string describe(const nlohmann::json& value);

}  // namespace model::json

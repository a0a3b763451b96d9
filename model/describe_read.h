#pragma once
// JSON readers derived from the field lists of model/describe.h, over parsed nlohmann::json values.
//
// A record reads from an object keyed by its JSON keys or from an array of its field values in
// declaration order. Object members are visited in ascending bytewise key order (nlohmann keeps
// objects in a std::map, so a key repeated in the text already holds its last value); keys that
// name no field are skipped unseen; the first member that fails ends the reading; required fields
// (every field whose type is not std::optional) that were not seen are then reported in
// declaration order. An enumeration without data reads from its exact JSON text or from an object
// whose only member has that text as key and null as value.
//
// Expected texts: "a string", "a boolean", "i64", "u64", "i32", "u32", "f64", "f32", "a sequence",
// "path string", "struct Name", "struct Name with N elements", "string or map", "unit".
//
// This header includes the full nlohmann/json.hpp; keep it out of widely included headers.
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

#include "model/describe.h"
#include "model/json/errors.h"

namespace model::describe {

template <class V>
struct JsonRead;

template <class T>
core::Result<T> from_json(const nlohmann::json& value) {
  return JsonRead<T>::read(value);
}

// True when a missing key gives an absent value rather than "missing field".
template <class V>
// NOLINTNEXTLINE(readability-identifier-naming): a variable template in the trait style
inline constexpr bool json_read_optional = is_optional<V>::value;

template <>
struct JsonRead<std::string> {
  static core::Result<std::string> read(const nlohmann::json& v) {
    if (!v.is_string()) return core::fail(json::invalid_type(json::describe(v), "a string"));
    return v.get_ref<const std::string&>();
  }
};

template <>
struct JsonRead<bool> {
  static core::Result<bool> read(const nlohmann::json& v) {
    if (!v.is_boolean()) return core::fail(json::invalid_type(json::describe(v), "a boolean"));
    return v.get_ref<const bool&>();
  }
};

namespace detail {

template <class V>
constexpr std::string_view integer_expected() {
  if constexpr (std::is_same_v<V, int64_t>)
    return "i64";
  else if constexpr (std::is_same_v<V, int32_t>)
    return "i32";
  else if constexpr (std::is_same_v<V, int16_t>)
    return "i16";
  else if constexpr (std::is_same_v<V, int8_t>)
    return "i8";
  else if constexpr (std::is_same_v<V, uint64_t>)
    return "u64";
  else if constexpr (std::is_same_v<V, uint32_t>)
    return "u32";
  else if constexpr (std::is_same_v<V, uint16_t>)
    return "u16";
  else
    return "u8";
}

}  // namespace detail

// Integers: a JSON integer within the type's range. An integer outside it is an invalid value; a
// number with a fraction or an exponent (or beyond both 64-bit ranges) is a floating point number
// and, like any other value, an invalid type.
template <class V>
  requires(std::is_integral_v<V> && !std::is_same_v<V, bool> && !std::is_same_v<V, char>)
struct JsonRead<V> {
  static core::Result<V> read(const nlohmann::json& v) {
    constexpr std::string_view expected = detail::integer_expected<V>();
    if (v.is_number_unsigned()) {
      const uint64_t n = v.get_ref<const uint64_t&>();
      if (n > static_cast<uint64_t>(std::numeric_limits<V>::max())) {
        return core::fail(json::invalid_value(json::found_unsigned(n), expected));
      }
      return static_cast<V>(n);
    }
    if (v.is_number_integer()) {
      const int64_t n = v.get_ref<const int64_t&>();
      if constexpr (std::is_signed_v<V>) {
        if (n < static_cast<int64_t>(std::numeric_limits<V>::min()) ||
            n > static_cast<int64_t>(std::numeric_limits<V>::max())) {
          return core::fail(json::invalid_value(json::found_integer(n), expected));
        }
      } else {
        if (n < 0 || static_cast<uint64_t>(n) > static_cast<uint64_t>(std::numeric_limits<V>::max())) {
          return core::fail(json::invalid_value(json::found_integer(n), expected));
        }
      }
      return static_cast<V>(n);
    }
    return core::fail(json::invalid_type(json::describe(v), expected));
  }
};

template <class V>
  requires std::is_floating_point_v<V>
struct JsonRead<V> {
  static core::Result<V> read(const nlohmann::json& v) {
    if (v.is_number_float()) return static_cast<V>(v.get_ref<const double&>());
    if (v.is_number_unsigned()) return static_cast<V>(v.get_ref<const uint64_t&>());
    if (v.is_number_integer()) return static_cast<V>(v.get_ref<const int64_t&>());
    return core::fail(json::invalid_type(json::describe(v), std::is_same_v<V, float> ? "f32" : "f64"));
  }
};

template <>
struct JsonRead<std::filesystem::path> {
  static core::Result<std::filesystem::path> read(const nlohmann::json& v) {
    if (!v.is_string()) return core::fail(json::invalid_type(json::describe(v), "path string"));
    return std::filesystem::path(v.get_ref<const std::string&>());
  }
};

template <class V>
struct JsonRead<std::optional<V>> {
  static core::Result<std::optional<V>> read(const nlohmann::json& v) {
    if (v.is_null()) return std::optional<V>{};
    auto r = JsonRead<V>::read(v);
    if (!r) return core::fail(std::move(r.error()));
    return std::optional<V>(std::move(*r));
  }
};

template <class V>
struct JsonRead<std::vector<V>> {
  static core::Result<std::vector<V>> read(const nlohmann::json& v) {
    if (!v.is_array()) return core::fail(json::invalid_type(json::describe(v), "a sequence"));
    const auto& array = v.get_ref<const nlohmann::json::array_t&>();
    std::vector<V> out;
    out.reserve(array.size());
    for (const auto& e : array) {
      auto r = JsonRead<V>::read(e);
      if (!r) return core::fail(std::move(r.error()));
      out.push_back(std::move(*r));
    }
    return out;
  }
};

template <DescribedEnum T>
struct JsonRead<T> {
  static core::Result<T> from_name(std::string_view name) {
    for (const auto& ev : description<T>.values) {
      if (ev.name == name) return ev.value;
    }
    return core::fail(json::unknown_variant(name, description<T>.names));
  }

  static core::Result<T> read(const nlohmann::json& v) {
    if (v.is_string()) return from_name(v.get_ref<const std::string&>());
    if (v.is_object()) {
      const auto& object = v.get_ref<const nlohmann::json::object_t&>();
      if (object.size() != 1) return core::fail(json::invalid_value(json::found_map(), "map with a single key"));
      const auto& entry = *object.begin();
      auto r = from_name(entry.first);
      if (!r) return r;
      const nlohmann::json& inner = entry.second;
      if (!inner.is_null()) return core::fail(json::invalid_type(json::describe(inner), "unit"));
      return r;
    }
    return core::fail(json::invalid_type(json::describe(v), "string or map"));
  }
};

namespace detail {

inline std::string struct_text(std::string_view name) { return "struct " + std::string(name); }

inline std::string struct_count_text(std::string_view name, std::size_t n) {
  return "struct " + std::string(name) + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

}  // namespace detail

template <DescribedRecord T>
struct JsonRead<T> {
  static constexpr const auto& desc = description<T>;
  static constexpr std::size_t size = std::remove_cvref_t<decltype(desc)>::size;

  // The object form alone.
  static core::Result<T> read_object(const nlohmann::json& v) {
    if (!v.is_object()) return read(v);
    T out{};
    std::array<bool, size> seen{};
    std::string error;
    for (const auto& entry : v.get_ref<const nlohmann::json::object_t&>()) {
      const std::string& key = entry.first;
      const nlohmann::json& member = entry.second;
      bool matched = false;
      for_each_field(desc, [&](const auto& f, auto index) {
        using M = typename std::remove_cvref_t<decltype(f)>::value_type;
        if (matched || key != f.key) return;
        matched = true;
        seen[index.value] = true;
        auto r = JsonRead<M>::read(member);
        if (r) {
          out.*(f.member) = std::move(*r);
        } else {
          error = std::move(r.error());
        }
      });
      if (!error.empty()) return core::fail(std::move(error));
    }
    for_each_field(desc, [&](const auto& f, auto index) {
      using M = typename std::remove_cvref_t<decltype(f)>::value_type;
      if (error.empty() && !seen[index.value] && !json_read_optional<M>) error = json::missing_field(f.key);
    });
    if (!error.empty()) return core::fail(std::move(error));
    return out;
  }

  // The array form alone: every field has its element, null for an absent optional value.
  static core::Result<T> read_array(const nlohmann::json& v) {
    if (!v.is_array()) return read(v);
    const auto& array = v.get_ref<const nlohmann::json::array_t&>();
    T out{};
    std::string error;
    for_each_field(desc, [&](const auto& f, auto index) {
      using M = typename std::remove_cvref_t<decltype(f)>::value_type;
      if (!error.empty()) return;
      if (index.value >= array.size()) {
        error = json::invalid_length(array.size(), detail::struct_count_text(desc.header.name, size));
        return;
      }
      auto r = JsonRead<M>::read(array[index.value]);
      if (r) {
        out.*(f.member) = std::move(*r);
      } else {
        error = std::move(r.error());
      }
    });
    if (!error.empty()) return core::fail(std::move(error));
    if (array.size() > size) return core::fail(json::invalid_length(array.size(), "fewer elements in array"));
    return out;
  }

  static core::Result<T> read(const nlohmann::json& v) {
    if (v.is_object()) return read_object(v);
    if (v.is_array()) return read_array(v);
    return core::fail(json::invalid_type(json::describe(v), detail::struct_text(desc.header.name)));
  }
};

}  // namespace model::describe

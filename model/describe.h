#pragma once
// One field list per record, from which its JSON writer, its JSON reader (model/describe_read.h),
// its debug form and its type description are all derived.
//
// Describing a record: in the record's own namespace, after the struct, a constexpr function
// found by argument-dependent lookup:
//
//   struct ZindoShop {
//     std::string subdomain;
//     std::string name;
//     std::optional<std::string> thumbnail_url;
//   };
//   constexpr auto describe_type(model::describe::tag<ZindoShop>) {
//     using model::describe::field;
//     return model::describe::record<ZindoShop>("ZindoShop", "::model::zindo:165:50",
//                                               field(&ZindoShop::subdomain, "subdomain"),
//                                               field(&ZindoShop::name, "name"),
//                                               field(&ZindoShop::thumbnail_url, "thumbnailUrl", "thumbnail_url"));
//   }
//
// `field(member, json_key, debug_name = json_key, flags = 0)`; fields stand in declaration order,
// which is the order of the JSON keys, of the array form and of the debug form. JSON keys must be
// plain ASCII names (they are written without escaping).
//
// An enumeration without data: `model::describe::enumeration<E>(name, id_text,
// value(E::All, "All"), ...)`, `value(enumerator, json_text, debug_text = json_text)`.
//
// What a described type T gets:
//   write_json(writer, v), to_json(v)          compact JSON (a path that is not UTF-8 fails)
//   from_json<T>(json)                         reader of the object and array forms (describe_read.h)
//   debug_text(v), append_debug(out, v)        `Name { field: value, ... }`
//   type_id<T>(), type_reference<T>(c), register_type<T>(c)
//   event_name<T>()                            "ImportStartedEvent" -> "import-started-event"
//
// Field types may be bool, the fixed-width integers, float, double, std::string, core::DateTime,
// std::filesystem::path, std::optional<V>, std::vector<V> and other described types; an answer may
// also be a std::shared_ptr<const V> (a value shared with a cache), written as V. A type with a
// hand-written form (an enumeration with data) specialises JsonWrite<T>, DebugWrite<T>,
// NamedTypeInfo<T> (and JsonRead<T> if it is read) instead of declaring describe_type.
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/datetime.h"
#include "core/result.h"
#include "model/debug.h"
#include "model/json/writer.h"
#include "model/types.h"

namespace model::describe {

template <class T>
struct tag {};

// Type-description flags of a field.
enum FieldFlags : uint8_t { kNoFlags = 0, kOptional = 1, kFlatten = 2, kInline = 4 };

template <class T, class M>
struct Field {
  using owner_type = T;
  using value_type = M;
  M T::* member;
  std::string_view key;         // JSON key, also the name in the type description
  std::string_view debug_name;  // name in the debug form
  uint8_t flags = kNoFlags;
};

template <class T, class M>
constexpr Field<T, M> field(M T::* member, std::string_view key, std::string_view debug_name = {},
                            uint8_t flags = kNoFlags) {
  return Field<T, M>{member, key, debug_name.empty() ? key : debug_name, flags};
}

struct TypeHeader {
  std::string_view name;     // the name the interface sees
  std::string_view id_text;  // "::module::path:line:column"
};

template <class T, class... Fs>
struct RecordDesc {
  static constexpr std::size_t size = sizeof...(Fs);
  TypeHeader header;
  std::tuple<Fs...> fields;
};

template <class T, class... Fs>
constexpr RecordDesc<T, Fs...> record(std::string_view name, std::string_view id_text, Fs... fields) {
  static_assert((std::is_same_v<typename Fs::owner_type, T> && ...), "fields of another record");
  return RecordDesc<T, Fs...>{TypeHeader{name, id_text}, std::tuple<Fs...>(fields...)};
}

template <class E>
struct EnumValue {
  E value;
  std::string_view name;        // JSON text, also the variant name in the type description
  std::string_view debug_name;  // debug form
};

template <class E>
constexpr EnumValue<E> value(E v, std::string_view name, std::string_view debug_name = {}) {
  return EnumValue<E>{v, name, debug_name.empty() ? name : debug_name};
}

template <class E, std::size_t N>
struct EnumDesc {
  TypeHeader header;
  std::array<EnumValue<E>, N> values;
  std::array<std::string_view, N> names;  // the JSON texts in order, for reader messages
};

template <class E, class... Vs>
constexpr EnumDesc<E, sizeof...(Vs)> enumeration(std::string_view name, std::string_view id_text, Vs... values) {
  static_assert(std::is_enum_v<E>);
  return EnumDesc<E, sizeof...(Vs)>{TypeHeader{name, id_text}, {values...}, {values.name...}};
}

// ---------------------------------------------------------------------------------------------
// Detection

template <class X>
struct is_record_desc : std::false_type {};
template <class T, class... Fs>
struct is_record_desc<RecordDesc<T, Fs...>> : std::true_type {};
template <class X>
struct is_enum_desc : std::false_type {};
template <class E, std::size_t N>
struct is_enum_desc<EnumDesc<E, N>> : std::true_type {};

template <class T>
concept HasDescription = requires { describe_type(tag<T>{}); };

template <class T>
  requires HasDescription<T>
// NOLINTNEXTLINE(readability-identifier-naming): a variable template in the trait style
inline constexpr auto description = describe_type(tag<T>{});

template <class T>
concept DescribedRecord =
    HasDescription<T> && is_record_desc<std::remove_cvref_t<decltype(describe_type(tag<T>{}))>>::value;
template <class T>
concept DescribedEnum =
    HasDescription<T> && is_enum_desc<std::remove_cvref_t<decltype(describe_type(tag<T>{}))>>::value;

template <class V>
struct is_optional : std::false_type {};
template <class V>
struct is_optional<std::optional<V>> : std::true_type {};
template <class V>
struct is_vector : std::false_type {};
template <class V>
struct is_vector<std::vector<V>> : std::true_type {};

// Calls f(field, index_constant) for each field of a record, in order.
template <class Desc, class F>
constexpr void for_each_field(const Desc& desc, F&& f) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (f(std::get<I>(desc.fields), std::integral_constant<std::size_t, I>{}), ...);
  }(std::make_index_sequence<Desc::size>{});
}

template <class T>
  requires DescribedEnum<T>
constexpr const EnumValue<T>* find_enum_value(T v) {
  for (const auto& ev : description<T>.values) {
    if (ev.value == v) return &ev;
  }
  return nullptr;
}

// The JSON text of an enumeration value ("" for a value outside the list).
template <DescribedEnum T>
constexpr std::string_view enum_name(T v) {
  const auto* ev = find_enum_value(v);
  return ev ? ev->name : std::string_view{};
}

// ---------------------------------------------------------------------------------------------
// JSON writing

template <class V>
struct JsonWrite;

template <>
struct JsonWrite<bool> {
  static void write(json::JsonWriter& w, bool v) { w.boolean(v); }
};
template <class V>
  requires(std::is_integral_v<V> && std::is_signed_v<V> && !std::is_same_v<V, char>)
struct JsonWrite<V> {
  static void write(json::JsonWriter& w, V v) { w.integer(v); }
};
template <class V>
  requires(std::is_integral_v<V> && std::is_unsigned_v<V> && !std::is_same_v<V, bool> && !std::is_same_v<V, char>)
struct JsonWrite<V> {
  static void write(json::JsonWriter& w, V v) { w.unsigned_integer(v); }
};
template <>
struct JsonWrite<double> {
  static void write(json::JsonWriter& w, double v) { w.number(v); }
};
template <>
struct JsonWrite<float> {
  static void write(json::JsonWriter& w, float v) { w.number(v); }
};
template <>
struct JsonWrite<std::string> {
  static void write(json::JsonWriter& w, const std::string& v) { w.string(v); }
};
template <>
struct JsonWrite<core::DateTime> {
  static void write(json::JsonWriter& w, const core::DateTime& v) {
    char text[core::kRfc3339Size];
    w.plain_string({text, core::write_json_text(text, v)});
  }
};
// A path travels as its text; one that is not valid UTF-8 cannot be written.
template <>
struct JsonWrite<std::filesystem::path> {
  static void write(json::JsonWriter& w, const std::filesystem::path& v) {
    const std::string& text = v.native();
    if (!json::is_valid_utf8(text)) {
      w.fail("path contains invalid UTF-8 characters");
      w.null();
      return;
    }
    w.string(text);
  }
};
template <class V>
struct JsonWrite<std::optional<V>> {
  static void write(json::JsonWriter& w, const std::optional<V>& v) {
    if (v) {
      JsonWrite<V>::write(w, *v);
    } else {
      w.null();
    }
  }
};
template <class V>
struct JsonWrite<std::vector<V>> {
  static void write(json::JsonWriter& w, const std::vector<V>& v) {
    w.begin_array();
    bool first = true;
    for (const auto& e : v) {
      if (!first) w.comma();
      first = false;
      JsonWrite<V>::write(w, e);
    }
    w.end_array();
  }
};
// A shared value is written as the value itself (an empty pointer, which no answer holds, as null).
template <class V>
struct JsonWrite<std::shared_ptr<const V>> {
  static void write(json::JsonWriter& w, const std::shared_ptr<const V>& v) {
    if (v) {
      JsonWrite<V>::write(w, *v);
    } else {
      w.null();
    }
  }
};
template <DescribedEnum T>
struct JsonWrite<T> {
  static void write(json::JsonWriter& w, T v) { w.string(enum_name(v)); }
};
template <DescribedRecord T>
struct JsonWrite<T> {
  static void write(json::JsonWriter& w, const T& v) {
    w.begin_object();
    for_each_field(description<T>, [&](const auto& f, auto index) {
      using M = typename std::remove_cvref_t<decltype(f)>::value_type;
      w.key(f.key, index.value == 0);
      JsonWrite<M>::write(w, v.*(f.member));
    });
    w.end_object();
  }
};

template <class T>
void write_json(json::JsonWriter& w, const T& v) {
  JsonWrite<T>::write(w, v);
}

// The compact JSON text of a value, or the writer's failure message.
template <class T>
core::Result<std::string> to_json(const T& v) {
  std::string out;
  json::JsonWriter w(out);
  JsonWrite<T>::write(w, v);
  if (w.failed()) return core::fail(w.error());
  return out;
}

// ---------------------------------------------------------------------------------------------
// Debug forms

template <class V>
struct DebugWrite;

template <>
struct DebugWrite<bool> {
  static void write(std::string& out, bool v) { out.append(v ? "true" : "false"); }
};
template <class V>
  requires(std::is_integral_v<V> && std::is_signed_v<V> && !std::is_same_v<V, char>)
struct DebugWrite<V> {
  static void write(std::string& out, V v) { json::append_integer(out, v); }
};
template <class V>
  requires(std::is_integral_v<V> && std::is_unsigned_v<V> && !std::is_same_v<V, bool> && !std::is_same_v<V, char>)
struct DebugWrite<V> {
  static void write(std::string& out, V v) { json::append_unsigned(out, v); }
};
template <>
struct DebugWrite<double> {
  static void write(std::string& out, double v);
};
template <>
struct DebugWrite<float> {
  static void write(std::string& out, float v);
};
template <>
struct DebugWrite<std::string> {
  static void write(std::string& out, const std::string& v) { debug::append_quoted(out, v); }
};
template <>
struct DebugWrite<core::DateTime> {
  static void write(std::string& out, const core::DateTime& v) { out.append(core::to_debug_text(v)); }
};
template <>
struct DebugWrite<std::filesystem::path> {
  static void write(std::string& out, const std::filesystem::path& v) { debug::append_quoted(out, v.native()); }
};
template <class V>
struct DebugWrite<std::optional<V>> {
  static void write(std::string& out, const std::optional<V>& v) {
    if (!v) {
      out.append("None");
      return;
    }
    out.append("Some(");
    DebugWrite<V>::write(out, *v);
    out.push_back(')');
  }
};
template <class V>
struct DebugWrite<std::vector<V>> {
  static void write(std::string& out, const std::vector<V>& v) {
    out.push_back('[');
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i != 0) out.append(", ");
      DebugWrite<V>::write(out, v[i]);
    }
    out.push_back(']');
  }
};
template <DescribedEnum T>
struct DebugWrite<T> {
  static void write(std::string& out, T v) {
    const auto* ev = find_enum_value(v);
    out.append(ev ? ev->debug_name : std::string_view{"?"});
  }
};
template <DescribedRecord T>
struct DebugWrite<T> {
  static void write(std::string& out, const T& v) {
    constexpr const auto& d = description<T>;
    out.append(d.header.name);
    if constexpr (std::remove_cvref_t<decltype(d)>::size == 0) return;
    out.append(" { ");
    for_each_field(d, [&](const auto& f, auto index) {
      using M = typename std::remove_cvref_t<decltype(f)>::value_type;
      if (index.value != 0) out.append(", ");
      out.append(f.debug_name);
      out.append(": ");
      DebugWrite<M>::write(out, v.*(f.member));
    });
    out.append(" }");
  }
};

template <class T>
void append_debug(std::string& out, const T& v) {
  DebugWrite<T>::write(out, v);
}

template <class T>
std::string debug_text(const T& v) {
  std::string out;
  DebugWrite<T>::write(out, v);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Type descriptions

// Specialised by every named type: `header` and `definition(collection)`.
template <class T>
struct NamedTypeInfo;

template <class T>
concept NamedType = requires(types::TypeCollection& c) {
  NamedTypeInfo<T>::header;
  { NamedTypeInfo<T>::definition(c) } -> std::same_as<types::Definition>;
};

template <class V>
struct TypeOf;

template <NamedType T>
void register_type(types::TypeCollection& c);

template <NamedType T>
constexpr types::TypeId type_id() {
  return types::TypeId(NamedTypeInfo<T>::header.name, NamedTypeInfo<T>::header.id_text);
}

template <NamedType T>
types::Shape type_reference(types::TypeCollection& c) {
  register_type<T>(c);
  return types::Shape::ref(type_id<T>());
}

template <NamedType T>
void register_type(types::TypeCollection& c) {
  constexpr types::TypeId id = type_id<T>();
  if (!c.begin_registration(id)) return;
  constexpr const TypeHeader& h = NamedTypeInfo<T>::header;
  types::NamedType named{std::string(h.name), {}, std::nullopt, id, {}, NamedTypeInfo<T>::definition(c)};
  c.complete_registration(std::move(named));
}

template <class V>
types::Shape shape_of(types::TypeCollection& c) {
  return TypeOf<V>::shape(c);
}

#define QUORVEL_PRIMITIVE_SHAPE(CppType, Prim)                                                             \
  template <>                                                                                              \
  struct TypeOf<CppType> {                                                                                 \
    static types::Shape shape(types::TypeCollection&) { return types::Shape::of(types::Primitive::Prim); } \
  };
QUORVEL_PRIMITIVE_SHAPE(bool, Bool)
QUORVEL_PRIMITIVE_SHAPE(int8_t, I8)
QUORVEL_PRIMITIVE_SHAPE(int16_t, I16)
QUORVEL_PRIMITIVE_SHAPE(int32_t, I32)
QUORVEL_PRIMITIVE_SHAPE(int64_t, I64)
QUORVEL_PRIMITIVE_SHAPE(uint8_t, U8)
QUORVEL_PRIMITIVE_SHAPE(uint16_t, U16)
QUORVEL_PRIMITIVE_SHAPE(uint32_t, U32)
QUORVEL_PRIMITIVE_SHAPE(uint64_t, U64)
QUORVEL_PRIMITIVE_SHAPE(float, F32)
QUORVEL_PRIMITIVE_SHAPE(double, F64)
QUORVEL_PRIMITIVE_SHAPE(std::string, String)
QUORVEL_PRIMITIVE_SHAPE(core::DateTime, String)  // date-times travel as RFC 3339 text
QUORVEL_PRIMITIVE_SHAPE(std::filesystem::path, String)
#undef QUORVEL_PRIMITIVE_SHAPE

template <class V>
struct TypeOf<std::optional<V>> {
  static types::Shape shape(types::TypeCollection& c) { return types::Shape::nullable(TypeOf<V>::shape(c)); }
};
template <class V>
struct TypeOf<std::vector<V>> {
  static types::Shape shape(types::TypeCollection& c) { return types::Shape::list(TypeOf<V>::shape(c)); }
};
template <class V>
struct TypeOf<std::shared_ptr<const V>> {
  static types::Shape shape(types::TypeCollection& c) { return TypeOf<V>::shape(c); }
};
template <NamedType T>
struct TypeOf<T> {
  static types::Shape shape(types::TypeCollection& c) { return type_reference<T>(c); }
};

template <DescribedRecord T>
struct NamedTypeInfo<T> {
  static constexpr TypeHeader header = description<T>.header;
  static types::Definition definition(types::TypeCollection& c) {
    types::StructDef def;
    def.fields.kind = types::Fields::Kind::Named;
    // Field types are registered depth first, in field order.
    for_each_field(description<T>, [&](const auto& f, auto) {
      using M = typename std::remove_cvref_t<decltype(f)>::value_type;
      types::FieldDef fd;
      fd.name = std::string(f.key);
      fd.optional = (f.flags & kOptional) != 0;
      fd.flatten = (f.flags & kFlatten) != 0;
      fd.inline_ = (f.flags & kInline) != 0;
      fd.shape = TypeOf<M>::shape(c);
      def.fields.fields.push_back(std::move(fd));
    });
    return def;
  }
};

template <DescribedEnum T>
struct NamedTypeInfo<T> {
  static constexpr TypeHeader header = description<T>.header;
  static types::Definition definition(types::TypeCollection&) {
    types::EnumDef def;
    def.repr = types::EnumRepr::External;
    for (const auto& ev : description<T>.values) {
      types::VariantDef v;
      v.name = std::string(ev.name);
      v.fields.kind = types::Fields::Kind::Unit;
      def.variants.push_back(std::move(v));
    }
    return def;
  }
};

// ---------------------------------------------------------------------------------------------
// Event names: the type name in lower case with a hyphen before every upper-case letter but the
// first ("TaskStatusChanged" -> "task-status-changed").

struct EventName {
  char data[128]{};
  std::size_t size = 0;
};

constexpr EventName kebab_case(std::string_view name) {
  EventName out;
  for (std::size_t i = 0; i < name.size() && out.size + 2 <= sizeof out.data; ++i) {
    const char c = name[i];
    if (c >= 'A' && c <= 'Z') {
      if (i != 0) out.data[out.size++] = '-';
      out.data[out.size++] = static_cast<char>(c - 'A' + 'a');
    } else {
      out.data[out.size++] = c;
    }
  }
  return out;
}

inline std::string event_name_from_type_name(std::string_view name) {
  const EventName e = kebab_case(name);
  return std::string(e.data, e.size);
}

template <NamedType T>
// NOLINTNEXTLINE(readability-identifier-naming): a variable template in the trait style
inline constexpr EventName event_name_storage = kebab_case(NamedTypeInfo<T>::header.name);

template <NamedType T>
constexpr std::string_view event_name() {
  return std::string_view(event_name_storage<T>.data, event_name_storage<T>.size);
}

}  // namespace model::describe

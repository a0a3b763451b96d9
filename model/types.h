#pragma once
// Type descriptions: what the interface's typed bindings are generated from.
//
// A described type has a TypeId (its name and a fixed id text, keyed by a 64-bit FNV-1a hash) and a
// definition (a struct with fields or an enumeration with variants). Registering a type into a
// TypeCollection inserts a placeholder first, so recursive types terminate, then builds the
// definition, which registers the named types of its fields depth first. The first registration
// of an id wins. Entries are ordered by name (bytewise), then by key.
//
// Records and enumerations normally get all of this from their field list (model/describe.h).
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace model::types {

// 64-bit FNV-1a over the bytes of `a` followed by the bytes of `b`, as one stream.
constexpr uint64_t fnv1a_64(std::string_view a, std::string_view b = {}) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (char c : a) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  for (char c : b) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  return hash;
}

// The pair (name, id text). Both views must refer to storage that outlives every use (in practice
// string literals). Equality goes by key.
struct TypeId {
  std::string_view name;
  std::string_view id_text;  // "::" + module path + ":" + line + ":" + column
  uint64_t key = fnv1a_64({});

  constexpr TypeId() = default;
  constexpr TypeId(std::string_view name_, std::string_view id_text_)
      : name(name_), id_text(id_text_), key(fnv1a_64(name_, id_text_)) {}

  friend constexpr bool operator==(const TypeId& a, const TypeId& b) { return a.key == b.key; }
};

enum class Primitive { I8, I16, I32, I64, I128, U8, U16, U32, U64, U128, F32, F64, Bool, Char, String };

// The shape of a field or element.
struct Shape {
  enum class Kind { Primitive, Nullable, List, Map, Tuple, Reference };

  Kind kind = Kind::Primitive;
  Primitive primitive = Primitive::String;  // Kind::Primitive
  std::vector<Shape> items;                 // Nullable, List: {element}; Map: {key, value}; Tuple: elements
  bool unique = false;                      // List: a set
  std::optional<std::size_t> length;        // List: a fixed length
  TypeId reference;                         // Reference: the named type

  static Shape of(Primitive p) { return Shape{Kind::Primitive, p, {}, false, std::nullopt, {}}; }
  static Shape nullable(Shape inner) { return wrap(Kind::Nullable, std::move(inner)); }
  static Shape list(Shape element) { return wrap(Kind::List, std::move(element)); }
  static Shape map(Shape key, Shape value) {
    Shape s{Kind::Map, Primitive::String, {}, false, std::nullopt, {}};
    s.items.push_back(std::move(key));
    s.items.push_back(std::move(value));
    return s;
  }
  static Shape tuple(std::vector<Shape> elements) {
    return Shape{Kind::Tuple, Primitive::String, std::move(elements), false, std::nullopt, {}};
  }
  static Shape ref(TypeId id) { return Shape{Kind::Reference, Primitive::String, {}, false, std::nullopt, id}; }

  bool operator==(const Shape& other) const;

 private:
  static Shape wrap(Kind kind, Shape inner) {
    Shape s{kind, Primitive::String, {}, false, std::nullopt, {}};
    s.items.push_back(std::move(inner));
    return s;
  }
};

struct FieldDef {
  std::string name;  // JSON name; empty for unnamed fields
  std::string docs;
  std::optional<std::string> deprecated;
  bool optional = false;  // the key may be missing from the object
  bool flatten = false;   // the field's own fields are written in place
  bool inline_ = false;   // the field's type is written out instead of referenced
  Shape shape;
  bool operator==(const FieldDef&) const = default;
};

struct Fields {
  enum class Kind { Unit, Unnamed, Named };
  Kind kind = Kind::Named;
  std::vector<FieldDef> fields;
  bool operator==(const Fields&) const = default;
};

struct StructDef {
  Fields fields;
  bool operator==(const StructDef&) const = default;
};

enum class EnumRepr { External, Adjacent, Internal, Untagged };

struct VariantDef {
  std::string name;  // JSON name
  std::string docs;
  std::optional<std::string> deprecated;
  Fields fields;
  bool operator==(const VariantDef&) const = default;
};

struct EnumDef {
  EnumRepr repr = EnumRepr::External;
  std::string tag;      // Adjacent, Internal
  std::string content;  // Adjacent
  std::vector<VariantDef> variants;
  bool operator==(const EnumDef&) const = default;
};

using Definition = std::variant<StructDef, EnumDef>;

struct NamedType {
  std::string name;
  std::string docs;
  std::optional<std::string> deprecated;
  TypeId id;
  std::vector<std::string> generics;
  Definition definition;
};

class TypeCollection {
 public:
  struct Order {
    bool operator()(const TypeId& a, const TypeId& b) const {
      if (a.name != b.name) return a.name < b.name;  // string_view compares bytes as unsigned
      return a.key < b.key;
    }
  };
  // A placeholder is an entry without a description.
  using Entries = std::map<TypeId, std::optional<NamedType>, Order>;

  // Inserts a placeholder; false (and nothing changes) when the id holds any entry already.
  bool begin_registration(const TypeId& id);
  // Stores the description in place of its placeholder. Ignored when the entry is complete.
  void complete_registration(NamedType type);

  bool contains(const TypeId& id) const { return entries_.contains(id); }
  const NamedType* find(const TypeId& id) const;
  std::size_t size() const { return entries_.size(); }
  std::size_t placeholders() const;
  const Entries& entries() const { return entries_; }

 private:
  Entries entries_;
};

}  // namespace model::types

/*
 * Compares shapes and keeps the type collection, which registers in two steps. begin_registration
 * stores an empty placeholder and returns true only for a new id, so a type that leads back to
 * itself can stop there. complete_registration fills the placeholder and leaves a filled entry
 * alone.
 */
#include "model/types.h"

namespace model::types {

bool Shape::operator==(const Shape& other) const {
  if (kind != other.kind) return false;
  switch (kind) {
    case Kind::Primitive: return primitive == other.primitive;
    case Kind::Reference: return reference == other.reference;
    // Lists also compare their length and uniqueness; the kinds under default differ only in their
    // child shapes.
    case Kind::List: return unique == other.unique && length == other.length && items == other.items;
    default: return items == other.items;
  }
}

bool TypeCollection::begin_registration(const TypeId& id) { return entries_.try_emplace(id, std::nullopt).second; }

void TypeCollection::complete_registration(NamedType type) {
  auto it = entries_.find(type.id);
  if (it == entries_.end()) {
    // The key is copied first because type is moved from in the same call.
    const TypeId id = type.id;
    entries_.emplace(id, std::move(type));
    return;
  }
  if (!it->second) it->second = std::move(type);
}

const NamedType* TypeCollection::find(const TypeId& id) const {
  auto it = entries_.find(id);
  // A placeholder counts as not found, so callers get only completed types.
  if (it == entries_.end() || !it->second) return nullptr;
  return &*it->second;
}

std::size_t TypeCollection::placeholders() const {
  std::size_t n = 0;
  for (const auto& [id, entry] : entries_) n += entry ? 0 : 1;
  return n;
}

}  // namespace model::types

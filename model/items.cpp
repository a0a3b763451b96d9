/*
 * Defines the thumbnail's type by hand as an adjacently tagged enum whose two variants each hold
 * one unnamed string, matching the {"type":…,"value":…} object that JsonWrite puts out.
 */
#include "model/items.h"

namespace model::describe {

types::Definition NamedTypeInfo<items::Thumbnail>::definition(types::TypeCollection& c) {
  types::EnumDef def;
  def.repr = types::EnumRepr::Adjacent;
  def.tag = "type";
  def.content = "value";
  for (const char* name : {"url", "filename"}) {
    types::VariantDef v;
    v.name = name;
    v.fields.kind = types::Fields::Kind::Unnamed;
    types::FieldDef text;
    text.shape = shape_of<std::string>(c);
    v.fields.fields.push_back(std::move(text));
    def.variants.push_back(std::move(v));
  }
  return def;
}

}  // namespace model::describe

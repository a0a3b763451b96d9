/*
 * Checks the TypeScript text generated from a type collection by searching the complete output for
 * expected declarations. One test feeds in the registered model types, the other a small
 * collection built by hand to try particular shapes and enum representations. In both, the types
 * are registered first and the text is generated from the filled collection.
 */
#include "model/typescript.h"

#include <gtest/gtest.h>

#include "model/registry.h"

namespace {

using model::types::EnumDef;
using model::types::EnumRepr;
using model::types::FieldDef;
using model::types::Fields;
using model::types::NamedType;
using model::types::Primitive;
using model::types::Shape;
using model::types::StructDef;
using model::types::TypeCollection;
using model::types::TypeId;
using model::types::VariantDef;

std::string model_bindings() {
  TypeCollection c;
  model::registry::register_model_types(c);
  return model::typescript::typescript_bindings(c);
}

TEST(TypeScriptBindings, ModelRecordsAndEnumerations) {
  const std::string ts = model_bindings();
  // Most entries end in ";\n", so nothing may follow the expected declaration; the
  // NotificationContent pieces are only parts of one long declaration. 64-bit ids come out as
  // number, dates as string, and an absent value as "| null". NotificationContent, which has docs
  // on its second variant, is laid out with one variant per line, whereas Thumbnail stays on a
  // single line.
  const std::string_view expected_lines[] = {
      "export type AgeRestriction = \"All\" | \"AdultOnly\" | \"Safe\";\n",
      ("export type ZindoItem = { id: number; name: string; shop: ZindoShop; thumbnailUrl: string | null; "
       "description: string; category: ZindoCategory; adult: boolean; tags: string[]; publishedAt: string; "
       "variations: ZindoVariation[] };\n"),
      "export type ZindoVariation = { id: number; name: string | null; order_id: number | null };\n",
      ("export type Item = { id: string; displayName: string; shopName: string; thumbnail: Thumbnail | null; "
       "zindoItem: ZindoItem | null };\n"),
      "export type Thumbnail = { type: \"url\"; value: string } | { type: \"filename\"; value: string };\n",
      ("export type SearchItemsFilter = { text: string | null; main_category: string | null; sub_category: string | "
       "null; tag: string[] | null; age_restriction: AgeRestriction | null };\n"),
      "export type Preference = { theme: Theme; language: Language; item_directory_path: string };\n",
      "export type Language = \"ja-JP\" | \"en-US\";\n",
      "export type NewNotificationEvent = Record<string, never>;\n",
      ("export type DirEntry = { name: string; extension: string | null; isDirectory: boolean; sizeInBytes: number; "
       "updatedAt: string };\n"),
      "export type NotificationContent =\n  | { type: \"raw\"; data: string }\n  /**\n   * 外部リンクを通知する\n",
      "  | { type: \"latestDownloadableAvailable\"; data: [number, string[]] }\n",
      "  | { type: \"downloadFailed\"; data: [number, DownloadFailedDetails] };\n",
  };
  // A failure prints the missing piece and then the whole output, so the two can be compared.
  for (std::string_view line : expected_lines) EXPECT_NE(ts.find(line), std::string::npos) << line << "\n---\n" << ts;
  // Declarations follow the collection's name order.
  EXPECT_LT(ts.find("export type AddItemsToListParams"), ts.find("export type AgeRestriction"));
  // The space after each name makes the search match the full name and not a longer one that
  // begins the same way.
  EXPECT_LT(ts.find("export type ZindoItem "), ts.find("export type ZindoShop "));
}

TEST(TypeScriptBindings, OtherShapesAndRepresentations) {
  TypeCollection c;
  const TypeId inner("Inner", "::t:1:1");
  const TypeId outer("Outer", "::t:2:1");
  const TypeId tagged("Tagged", "::t:3:1");
  const TypeId plain("Plain", "::t:4:1");

  // The three flags are, in order, optional, flatten and inline. This plain field has none of them
  // and is used again in a variant of the tagged enum below.
  FieldDef a{"a", "", std::nullopt, false, false, false, Shape::of(Primitive::Bool)};
  c.begin_registration(inner);
  c.complete_registration(
      NamedType{"Inner", " Inner docs", std::nullopt, inner, {}, StructDef{Fields{Fields::Kind::Named, {a}}}});

  // Optional and nullable are separate: the flag adds the question mark and the shape adds "|
  // null", giving "maybe?: number | null".
  FieldDef opt{"maybe", "", std::nullopt, true, false, false, Shape::nullable(Shape::of(Primitive::U64))};
  // A hyphen is not allowed in a bare property name, so this key must be quoted. The shape also
  // tests precedence: without parentheses, "number | null[]" would mean a number or a list of
  // nulls.
  FieldDef dashed{"x-y",
                  "",
                  std::nullopt,
                  false,
                  false,
                  false,
                  Shape::map(Shape::of(Primitive::String), Shape::list(Shape::nullable(Shape::of(Primitive::F64))))};
  // Flattening drops the field's own name and joins the referenced type to the object with "&".
  FieldDef flat{"inner", "", std::nullopt, false, true, false, Shape::ref(inner)};
  // Inlining keeps the field name but writes the body of Inner, { a: boolean }, in place of its
  // name.
  FieldDef inl{"inl", "", std::nullopt, false, false, true, Shape::ref(inner)};
  FieldDef tup{"t",
               "",
               std::nullopt,
               false,
               false,
               false,
               Shape::tuple({Shape::of(Primitive::I32), Shape::of(Primitive::String)})};
  c.begin_registration(outer);
  c.complete_registration(NamedType{
      "Outer", "", std::nullopt, outer, {}, StructDef{Fields{Fields::Kind::Named, {opt, dashed, flat, inl, tup}}}});

  // With the internal form the tag sits among the variant's own fields, so there is no content
  // key. A variant without fields is then an object with only the tag, { kind: "A" }.
  EnumDef internal{EnumRepr::Internal, "kind", "", {}};
  internal.variants.push_back(VariantDef{"A", "", std::nullopt, Fields{Fields::Kind::Unit, {}}});
  internal.variants.push_back(VariantDef{"B", "", std::nullopt, Fields{Fields::Kind::Named, {a}}});
  c.begin_registration(tagged);
  c.complete_registration(NamedType{"Tagged", "", std::nullopt, tagged, {}, internal});

  // With the external form the variant name is itself the key. A variant without fields shrinks to
  // the string "U", and a single unnamed field is the value directly, { N: Inner }, with no array
  // around it.
  EnumDef external{EnumRepr::External, "", "", {}};
  external.variants.push_back(VariantDef{"U", "", std::nullopt, Fields{Fields::Kind::Unit, {}}});
  FieldDef unnamed{"", "", std::nullopt, false, false, false, Shape::ref(inner)};
  external.variants.push_back(VariantDef{"N", "", std::nullopt, Fields{Fields::Kind::Unnamed, {unnamed}}});
  c.begin_registration(plain);
  c.complete_registration(NamedType{"Plain", "", std::nullopt, plain, {}, external});

  const std::string ts = model::typescript::typescript_bindings(c);
  // The stored docs begin with a space, which ends up between the asterisk and the text.
  EXPECT_NE(ts.find("/**\n * Inner docs\n */\nexport type Inner = { a: boolean };\n"), std::string::npos) << ts;
  // The flattened field was declared third of five, but its type is placed after the object that
  // holds the other four, and parentheses enclose the whole intersection.
  EXPECT_NE(ts.find("export type Outer = ({ maybe?: number | null; \"x-y\": { [key in string]: (number | null)[] }; "
                    "inl: { a: boolean }; t: [number, string] } & Inner);\n"),
            std::string::npos)
      << ts;
  EXPECT_NE(ts.find("export type Tagged = { kind: \"A\" } | { kind: \"B\"; a: boolean };\n"), std::string::npos) << ts;
  EXPECT_NE(ts.find("export type Plain = \"U\" | { N: Inner };\n"), std::string::npos) << ts;
}

}  // namespace

// Type ids, registration and the order of the type collection.
#include <gtest/gtest.h>

#include "model/events.h"
#include "model/items.h"
#include "model/notification.h"
#include "model/preference.h"
#include "model/registry.h"
#include "model/search_filter.h"
#include "model/smart_lists.h"
#include "model/zindo.h"

namespace {

using model::describe::register_type;
using model::describe::type_id;
using model::describe::type_reference;
using model::types::Primitive;
using model::types::Shape;
using model::types::TypeCollection;

// Lists the names in the collection's own order, which the tests below compare directly. An entry
// that was begun but not completed shows up as <placeholder>, so an unfinished registration cannot
// go unnoticed.
std::vector<std::string> names(const TypeCollection& c) {
  std::vector<std::string> out;
  for (const auto& [id, entry] : c.entries()) out.push_back(entry ? entry->name : "<placeholder>");
  return out;
}

TEST(TypeId, KeyIsFnv1aOverNameThenIdText) {
  // The id is a compile-time constant, so a changed key stops the build at the static_assert
  // before any test runs.
  constexpr auto id = type_id<model::zindo::ZindoItem>();
  static_assert(id.key == 0x47d691946a655073ULL);  // the same in every run and on every machine
  EXPECT_EQ(id.name, "ZindoItem");
  EXPECT_EQ(id.id_text, "::model::zindo:6:35");
  // Hashing nothing returns the FNV-1a starting value, and "a" checks one full round of the
  // algorithm.
  EXPECT_EQ(model::types::fnv1a_64(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(model::types::fnv1a_64("a"), 0xaf63dc4c8601ec8cULL);
  // The two-part form hashes its arguments as one run of text with nothing put between them.
  // Splitting inside the name, "Zindo" + "Item::model...", therefore gives the same key as name
  // followed by id text.
  EXPECT_EQ(model::types::fnv1a_64("Zindo", "Item::model::zindo:6:35"), id.key);
}

// Only the item is registered by hand; the other four types come in because its fields refer to
// them. ZindoCategoryElement is reached one level deeper, through ZindoCategory.
TEST(TypeCollection, RegisteringAnItemRegistersItsPartsOnce) {
  TypeCollection c;
  register_type<model::zindo::ZindoItem>(c);
  EXPECT_EQ(names(c), (std::vector<std::string>{"ZindoCategory", "ZindoCategoryElement", "ZindoItem", "ZindoShop",
                                                "ZindoVariation"}));
  // No placeholder left means that every type begun during the recursion was also completed.
  EXPECT_EQ(c.placeholders(), 0u);

  const auto* item = c.find(type_id<model::zindo::ZindoItem>());
  ASSERT_NE(item, nullptr);
  // std::get throws if the definition is not a struct, so a wrong kind fails the test. The size is
  // then asserted before any field is read by index.
  const auto& fields = std::get<model::types::StructDef>(item->definition).fields.fields;
  ASSERT_EQ(fields.size(), 10u);
  EXPECT_EQ(fields[0].name, "id");
  EXPECT_EQ(fields[0].shape, Shape::of(Primitive::I64));
  // Descriptions carry the JSON key, thumbnailUrl, and not the member name thumbnail_url, so that
  // they match the serialized record.
  EXPECT_EQ(fields[3].name, "thumbnailUrl");
  EXPECT_EQ(fields[3].shape, Shape::nullable(Shape::of(Primitive::String)));
  EXPECT_EQ(fields[5].shape, Shape::ref(type_id<model::zindo::ZindoCategory>()));
  EXPECT_EQ(fields[7].shape, Shape::list(Shape::of(Primitive::String)));
  EXPECT_EQ(fields[8].shape, Shape::of(Primitive::String));  // publishedAt
  EXPECT_EQ(fields[9].shape, Shape::list(Shape::ref(type_id<model::zindo::ZindoVariation>())));
  // An absent value is expressed by a nullable shape, not by an optional key, which agrees with
  // JSON writing null and keeping the key.
  for (const auto& f : fields) EXPECT_FALSE(f.optional || f.flatten || f.inline_) << f.name;

  // A type reached again (directly, as a command result would) changes nothing.
  const auto before = c.entries().size();
  const Shape ref = type_reference<model::zindo::ZindoCategory>(c);
  EXPECT_EQ(ref, Shape::ref(type_id<model::zindo::ZindoCategory>()));
  EXPECT_EQ(c.entries().size(), before);
}

// One collection gets the model types in the usual order, the other gets three of them beforehand.
// Equal name lists show both that order of registration has no effect and that registering those
// three again adds no duplicates.
TEST(TypeCollection, OrderIsByNameWhateverTheRegistrationOrder) {
  TypeCollection forward;
  model::registry::register_model_types(forward);
  TypeCollection backward;
  register_type<model::events::ImportItemNotSupportedEvent>(backward);
  register_type<model::notification::Notification>(backward);
  register_type<model::smart_lists::AgeRestriction>(backward);
  model::registry::register_model_types(backward);
  EXPECT_EQ(names(forward), names(backward));
  EXPECT_EQ(forward.placeholders(), 0u);

  const auto all = names(forward);
  EXPECT_EQ(all.size(), 30u);
  // A name that is not found gives the end position, 30 here, which is beyond any real index.
  const auto pos = [&](std::string_view n) { return std::find(all.begin(), all.end(), n) - all.begin(); };
  EXPECT_LT(pos("AgeRestriction"), pos("DownloadFailedDetails"));
  EXPECT_LT(pos("DownloadFailedDetails"), pos("ImportItemNotSupportedEvent"));
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
}

TEST(TypeCollection, FirstRegistrationWinsAndSameNamesStayApart) {
  using model::types::NamedType;
  using model::types::StructDef;
  using model::types::TypeId;
  TypeCollection c;
  // These two ids share a name and differ only in their id text, so they must be kept as separate
  // entries.
  const TypeId a("Same", "::one:1:1");
  const TypeId b("Same", "::two:1:1");
  const TypeId z("Other", "::one:2:1");
  for (const TypeId& id : {a, b, z}) {
    // The first call for an id returns true, which tells the caller that it has to complete the
    // registration.
    ASSERT_TRUE(c.begin_registration(id));
    c.complete_registration(NamedType{std::string(id.name), "first", std::nullopt, id, {}, StructDef{}});
  }
  EXPECT_FALSE(c.begin_registration(a));
  // Completing an entry that is already filled is ignored, so the docs of a remain "first".
  c.complete_registration(NamedType{"Same", "second", std::nullopt, a, {}, StructDef{}});
  EXPECT_EQ(c.find(a)->docs, "first");
  // Other was registered last yet comes first, and Same is listed twice, once for each id.
  EXPECT_EQ(names(c), (std::vector<std::string>{"Other", "Same", "Same"}));
  EXPECT_NE(a, b);
}

// One collection is extended step by step: registering Item brings in Thumbnail, and Notification
// brings in its content type and the failure details. The checks on the found types depend on
// those earlier registrations.
TEST(TypeDescriptions, ShapesOfTheHandWrittenAndRecordTypes) {
  TypeCollection c;
  register_type<model::items::Item>(c);
  const auto* thumb = c.find(type_id<model::items::Thumbnail>());
  ASSERT_NE(thumb, nullptr);
  const auto& e = std::get<model::types::EnumDef>(thumb->definition);
  // Adjacent means that tag and content sit side by side in one object, which matches the JSON
  // {"type":"filename","value":"a.png"}.
  EXPECT_EQ(e.repr, model::types::EnumRepr::Adjacent);
  EXPECT_EQ(e.tag, "type");
  EXPECT_EQ(e.content, "value");
  ASSERT_EQ(e.variants.size(), 2u);
  EXPECT_EQ(e.variants[1].name, "filename");

  register_type<model::notification::Notification>(c);
  const auto* content = c.find(type_id<model::notification::NotificationContent>());
  ASSERT_NE(content, nullptr);
  const auto& ce = std::get<model::types::EnumDef>(content->definition);
  ASSERT_EQ(ce.variants.size(), 4u);
  EXPECT_TRUE(ce.variants[0].docs.empty());
  // These docs run over several lines, so only the text before the first line break is compared.
  // The leading space belongs to the stored text.
  EXPECT_EQ(ce.variants[1].docs.substr(0, ce.variants[1].docs.find('\n')), " 外部リンクを通知する");
  // Field 1 is the second payload value of the failure variant; the item id comes before it.
  EXPECT_EQ(ce.variants[3].fields.fields[1].shape, Shape::ref(type_id<model::notification::DownloadFailedDetails>()));
  EXPECT_NE(c.find(type_id<model::notification::DownloadFailedDetails>()), nullptr);

  register_type<model::search_filter::SearchItemsFilter>(c);
  const auto* filter = c.find(type_id<model::search_filter::SearchItemsFilter>());
  ASSERT_NE(filter, nullptr);
  // The id text does not follow the C++ namespace of the record, and since it is hashed into the
  // key, changing it would change the type's identity.
  EXPECT_EQ(filter->id.id_text, "::database::items::definitions:4:48");
  const auto& ff = std::get<model::types::StructDef>(filter->definition).fields.fields;
  // The order of nesting matters: this is a list that may be null, not a list whose elements may
  // be null.
  EXPECT_EQ(ff[3].shape, Shape::nullable(Shape::list(Shape::of(Primitive::String))));
  EXPECT_EQ(ff[4].shape, Shape::nullable(Shape::ref(type_id<model::smart_lists::AgeRestriction>())));

  const auto* theme = c.find(type_id<model::preference::Theme>());
  // An id that was never registered gives a null pointer, so find can be used to ask whether a
  // type was reached.
  EXPECT_EQ(theme, nullptr);  // not reached from these types
}

}  // namespace

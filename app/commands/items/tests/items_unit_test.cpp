/*
 * Checks the parts behind the item commands without running the program: the names given to
 * thumbnails, the JSON and type description of the filter error, and the writing of item lists.
 * The list tests share one method: the expected text comes from writing a plain vector of built
 * items, and the text written in parts must equal it byte for byte. They go from parts fed by
 * hand, through a small database full of awkward values, to one with thousands of entries asked
 * for out of order.
 */
#include <gtest/gtest.h>

#include <regex>

#include "app/commands/items/create.h"
#include "app/commands/items/filter.h"
#include "app/commands/items/items_json.h"
#include "database/items/readers.h"
#include "database/items/tests/fixture.h"
#include "model/types.h"

namespace app::commands::items {
namespace {

// A random UUID in small letters: the third group starts with the version, 4, and the fourth with
// 8, 9, a or b, which mark the standard variant.
const std::regex kUuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

// The new name keeps nothing of the submitted one but what follows its last dot, dot included:
// temp_a.b.webp gives .webp and temp_a. gives a lone dot. A name without a dot gets .png.
TEST(ThumbnailNames, PermanentNameIsAFreshUuidWithTheSubmittedExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"temp_3f0e.png", ".png"}, {"temp_a", ".png"}, {"temp_a.b.webp", ".webp"}, {"temp_a.", "."}};
  for (const auto& [submitted, suffix] : cases) {
    // The first 36 characters are the UUID and the suffix must be all the rest, so no part of the
    // submitted stem can slip in between.
    const std::string name = permanent_thumbnail_name(submitted);
    ASSERT_TRUE(name.ends_with(suffix)) << name;
    EXPECT_TRUE(std::regex_match(name.substr(0, 36), kUuid)) << name;
    EXPECT_EQ(name.size(), 36 + std::string_view(suffix).size());
  }
  EXPECT_NE(random_uuid_v4(), random_uuid_v4());
}

// Names with a slash, a backslash or a colon are refused on any platform, as are the empty name
// and the two dot names. Dots as such are allowed: ..x is an ordinary file name.
TEST(ThumbnailNames, OnlyOnePlainComponentNamesAThumbnail) {
  for (const char* good : {"cover.jpg", "temp_a", "..x", "a b.png"}) EXPECT_TRUE(is_plain_thumbnail_name(good)) << good;
  for (std::string_view bad : {"", ".", "..", "..\\x.png", "sub/x.png", "c:x.png", "../data.db"})
    EXPECT_FALSE(is_plain_thumbnail_name(bad)) << bad;
  // The length is given because the text would otherwise end at the zero byte and be read as
  // cover.png, a good name. With 9 characters, the zero and the x it is 11.
  EXPECT_FALSE(is_plain_thumbnail_name(std::string_view("cover.png\0x", 11)));
}

// The variant's name goes under type and its content under data; a variant without content has no
// data key at all.
TEST(SerializableFilterItemError, AdjacentlyTaggedJsonAndDescription) {
  using E = SerializableFilterItemError;
  EXPECT_EQ(*model::describe::to_json(E{E::InvalidQueryText{}}), R"({"type":"InvalidQueryText"})");
  EXPECT_EQ(*model::describe::to_json(E::database_error("error returned from database: \"x\"")),
            R"({"type":"DatabaseError","data":"error returned from database: \"x\""})");
  EXPECT_EQ(E::from(::database::items::DatabaseError{"m"}), E::database_error("m"));
  // The position and the message of a query error are dropped on the way to the interface, whereas
  // the database's text is kept.
  EXPECT_EQ(E::from(::database::items::InvalidQueryText{{3, "parse"}}), E{E::InvalidQueryText{}});

  model::types::TypeCollection types;
  model::describe::register_type<E>(types);
  const auto* named = types.find(model::describe::type_id<E>());
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->name, "SerializableFilterItemError");
  // The id includes a place in a source file, fixed as text, and is compared as a whole.
  EXPECT_EQ(named->id.id_text, "::quorvel_client_lib::commands::items::filter:10:46");
  const auto& def = std::get<model::types::EnumDef>(named->definition);
  EXPECT_EQ(def.repr, model::types::EnumRepr::Adjacent);
  EXPECT_EQ(def.tag, "type");
  EXPECT_EQ(def.content, "data");
  // The counts are asserted before the variants are indexed, so a wrong description ends the test
  // instead of reading past the end.
  ASSERT_EQ(def.variants.size(), 2u);
  EXPECT_EQ(def.variants[0].name, "InvalidQueryText");
  EXPECT_EQ(def.variants[0].fields.kind, model::types::Fields::Kind::Unit);
  EXPECT_EQ(def.variants[1].name, "DatabaseError");
  ASSERT_EQ(def.variants[1].fields.fields.size(), 1u);
  EXPECT_EQ(def.variants[1].fields.fields[0].shape, model::types::Shape::of(model::types::Primitive::String));
}

// The parts a read hands on are joined in order into the list's text, empty parts (and parts never
// asked for) adding nothing; a read of entries built already gives the same text.
TEST(ItemsJsonSink, PartsJoinInOrderIntoTheListsText) {
  using model::items::Item;
  using model::items::Thumbnail;
  // The three items cover quotes in a name, an empty shop name, both kinds of thumbnail and none,
  // and an item with and without a marketplace record.
  const Item a{"u0000001", "A \"quoted\"", "Shop", Thumbnail::filename("a.png"), std::nullopt};
  const Item b{"u0000002", "B", "", std::nullopt, std::nullopt};
  model::zindo::ZindoItem record;
  record.id = 3;
  record.name = "Record";
  record.tags = {"t1", "t2"};
  record.variations = {{30, "Full", std::nullopt}};
  const Item c{"b3", "Record", "Shop 3", Thumbnail::url("https://img.example/3.png"), record};
  // Each case is a list of parts and each part a list of items. Empty parts stand at the start, in
  // the middle and at the end, where a misplaced comma would show.
  const std::vector<std::vector<std::vector<Item>>> cases = {
      {{}}, {{a}}, {{a}, {}, {b, c}}, {{}, {a, b}, {}}, {{}, {}, {}}, {{c}, {b}, {a}, {c}},
  };
  for (const auto& parts : cases) {
    std::vector<Item> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    const std::string expected = *model::describe::to_json(all);
    ItemsJsonSink sink;
    sink.begin(parts.size());
    for (std::size_t k = 0; k < parts.size(); ++k) {
      // Empty parts with an odd index are skipped and those with an even one are asked for with no
      // entries. Of three empty parts, 0 and 2 are asked for and 1 is not, yet the list is still
      // [].
      if (parts[k].empty() && k % 2 == 1) continue;  // a part never asked for
      // The byte count is given as 0 even for parts that have entries, so the text must come out
      // right without a useful size.
      auto& part = sink.part(k, parts[k].size(), 0);
      for (const auto& item : parts[k]) ASSERT_TRUE(part.entry(item));
    }
    ItemsJson json = sink.finish();
    EXPECT_EQ(json.failure, "");
    EXPECT_EQ(std::move(json.text).joined(), expected);
    // The same items as a read of built entries, which takes the other way into the writer.
    EXPECT_EQ(write_items(::database::items::EntriesRead(all)).text.joined(), expected);
  }
}

// The list written from the entries as a bulk read holds them is, byte for byte, the list of the
// entries `get_items` builds written by the item writer: every field, NULLs, escapes, bytes that are
// not UTF-8, lists cut between the read's parts, entries with no readable record, and a pick of
// entries (some twice) read whole or by their ids.
class ItemsJsonOfReads : public ::database::items::testing::ItemsTest {};

TEST_F(ItemsJsonOfReads, ViewsAreWrittenAsTheBuiltEntries) {
  using ::database::items::testing::zindo_item;
  // The remainders mix what is absent: 4, 8 and 12 have no tags, 5 and 10 no variations, and 3, 6,
  // 9 and 12 no thumbnail, so 12 lacks both tags and thumbnail.
  for (int64_t id = 1; id <= 12; ++id) {
    auto item = zindo_item(id);
    if (id % 4 == 0) item.tags.clear();
    if (id % 5 == 0) item.variations.clear();
    if (id % 3 == 0) item.thumbnail_url.reset();
    if (id == 6) item.tags.emplace_back("タグ \"quoted\"\\");
    add_zindo(item, static_cast<int>(id));
  }
  {
    // Every text at its longest escaped form (each byte six), with many lists and extreme numbers:
    // the room an entry is written into is made before it is written.
    auto item = zindo_item(900'000'000'000'000'000);
    item.published_at = core::DateTime{-62135596800, 999'999'999, -86399};
    const std::string control(257, '\x01');
    item.name = item.description = item.shop.name = item.shop.subdomain = control;
    item.shop.thumbnail_url = item.thumbnail_url = control;
    item.category = {control, {INT64_MIN, control}};
    item.tags.clear();
    for (int t = 0; t < 40; ++t) item.tags.push_back(control + std::to_string(t));
    // Names are present for even v and order ids for multiples of three, so all four combinations
    // occur: 0 has both, 1 neither, 2 a name, 3 an order id.
    item.variations.clear();
    for (int v = 0; v < 30; ++v)
      item.variations.push_back({INT64_MIN + v, v % 2 == 0 ? std::optional<std::string>(control) : std::nullopt,
                                 v % 3 == 0 ? std::optional<int64_t>(INT64_MIN) : std::nullopt});
    add_zindo(item, 40);
  }
  exec("INSERT INTO overwritten_zindo_items VALUES (2, 'Renamed', 'Mine', 1)");
  exec("INSERT INTO zindo_item_variations (id, zindo_item_id, variation_name, order_id) VALUES (99, 3, NULL, 7)");
  // The name is A, the byte FF and B. FF can occur nowhere in UTF-8, and the cast stores it as
  // text unchecked.
  exec(
      "UPDATE zindo_items SET name = CAST(X'41FF42' AS TEXT), description = 'a\"b\\c' || char(10) || char(1) "
      "|| char(127) WHERE id = 7");
  exec("UPDATE zindo_items SET description = NULL WHERE id = 8");
  exec("UPDATE shops SET thumbnail_url = 'https://img.example/shop.png' WHERE subdomain = 'shop9'");
  register_zindo(5, "b5-again", 30);
  // The picture is passed as a piece of SQL, so a name carries its own quotes and NULL stands
  // bare.
  add_user(1, "Hand \"made\"", "My shop", "'cover.png'", 31);
  add_user(2, "No picture", "", "NULL", 32);
  // The registration points to a record that does not exist, which SQLite refuses while foreign
  // keys are enforced. They are turned on again right after.
  exec("PRAGMA foreign_keys = OFF");
  register_zindo(404, "b404", 33);  // no record to read
  exec("PRAGMA foreign_keys = ON");

  const auto as_written = [](std::vector<model::items::Item> items) { return *model::describe::to_json(items); };
  const auto all = ::database::items::testing::ok(::database::items::get_items(db_));
  auto library = ::database::items::testing::ok(::database::items::read_library(db_));
  // A read that had already built its items would be written the same way as the expected text,
  // and the comparison would prove nothing about entries still held as read.
  ASSERT_FALSE(library.collected());
  EXPECT_EQ(write_items(std::move(library)).text.joined(), as_written(all));

  const std::vector<std::string> pick = {"b404", "u0000001", "b7", "b5-again", "b2", "b7", "nope", "b6", "b3"};
  std::vector<model::items::Item> picked;
  // Builds the expected pick in the order asked for: b7 is added twice, and an id not found in the
  // library adds nothing.
  for (const auto& id : pick)
    for (const auto& item : all)
      if (item.id == id) {
        picked.push_back(item);
        break;
      }
  // Both ways of reading a pick must give the same text.
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole);
    auto read = ::database::items::read_entries(db_, pick, whole);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(write_items(std::move(*read)).text.joined(), as_written(picked));
  }
}

// A search's entries are written in the order the read holds them and put in the filter's order
// after: with enough entries for several parts, in an order far from the read's, some twice, some
// naming nothing, the list is the one written entry by entry in that order.
TEST_F(ItemsJsonOfReads, EntriesWrittenOutOfOrderArePutInPlace) {
  using ::database::items::testing::ok;
  // This item is the pattern: the statements below copy its shop, category, dates and tags to
  // thousands of rows, which is far quicker than adding them one by one.
  add_zindo(::database::items::testing::zindo_item(1), 0);
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 7000) "
      "INSERT INTO zindo_items (id, name, shop_subdomain, thumbnail_url, sub_category, description, adult, "
      "published_at) SELECT i, 'Item \"' || i, z.shop_subdomain, CASE WHEN i % 3 THEN z.thumbnail_url END, "
      "z.sub_category, z.description || i, i % 2, z.published_at FROM n, zindo_items z WHERE z.id = 1");
  exec(
      "INSERT INTO zindo_item_tag_relations SELECT z.id, r.tag FROM zindo_items z, zindo_item_tag_relations r "
      "WHERE z.id > 1 AND z.id % 4 <> 0 AND r.zindo_item_id = 1");
  // The new variation ids are ten times the item's, so item 2 gets 20. Even items have no
  // variation name, and those not divisible by five no order id.
  exec(
      "INSERT INTO zindo_item_variations (id, zindo_item_id, variation_name, order_id) "
      "SELECT id * 10, id, CASE WHEN id % 2 THEN 'V' || id END, CASE WHEN id % 5 = 0 THEN id END FROM zindo_items "
      "WHERE id > 1");
  // Starts after item 1, which the helper has already registered.
  exec(
      "INSERT INTO registered_items (id, zindo_item_id, created_at) "
      "SELECT 'b' || id, id, '2025-01-01T00:00:00Z' FROM zindo_items WHERE id > 1");
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
      "INSERT INTO user_item_info (id, name, shop_name, thumbnail_filename, adult, created_at) "
      "SELECT i, 'Hand ' || i, 'Mine', CASE WHEN i % 2 THEN 't' || i || '.png' END, 0, '2025-01-01T00:00:00Z' FROM n");
  exec(
      "INSERT INTO registered_items (id, user_item_info_id, created_at) "
      "SELECT printf('u%07d', id), id, created_at FROM user_item_info");

  const auto all = ok(::database::items::get_items(db_));
  // 7000 marketplace items and 2000 user items. A smaller library might fit in one part and leave
  // the joining of parts untested.
  ASSERT_EQ(all.size(), 9000u);
  std::vector<std::string> pick;
  std::vector<model::items::Item> picked;
  for (std::size_t i = 0; i < all.size(); ++i) {
    // 7919 shares no factor with 9000, so the steps reach each item exactly once while jumping far
    // about: 0, 7919, 6838 and so on.
    const auto& item = all[i * 7919 % all.size()];
    pick.push_back(item.id);
    picked.push_back(item);
    if (i % 1000 == 0) {
      pick.push_back(item.id);  // asked for again, right away
      picked.push_back(item);
      // Goes into the ids alone, so the expected list has no gap, null or extra comma where it
      // stood.
      pick.emplace_back("nope");
    }
  }
  // The first item was already picked twice at the start; here it comes once more, about 9000
  // places later, so one entry has to be copied to places far apart.
  pick.push_back(all.front().id);
  picked.push_back(all.front());
  const std::string expected = *model::describe::to_json(picked);
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole);
    auto read = ::database::items::read_entries(db_, pick, whole);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(write_items(std::move(*read)).text.joined(), expected);
    // When no id is found there is nothing to put in place, and the list must still have its
    // brackets.
    auto none = ::database::items::read_entries(db_, {"nope"}, whole);
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(write_items(std::move(*none)).text.joined(), "[]");
  }
}

}  // namespace
}  // namespace app::commands::items

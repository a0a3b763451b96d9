#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <thread>

#include "database/items/readers.h"
#include "database/items/tests/fixture.h"
#include "model/describe.h"

namespace database::items::testing {
namespace {

using model::items::Item;
using model::items::Thumbnail;

class ItemReaders : public ItemsTest {
 protected:
  // A registered row whose marketplace record cannot be read (its item row is gone).
  void add_dangling(const std::string& id, int64_t zindo_id, int created_second) {
    exec("PRAGMA foreign_keys = OFF");
    register_zindo(zindo_id, id, created_second);
    exec("PRAGMA foreign_keys = ON");
  }

  // The all-items reader as the entries are read one row at a time, one marketplace read each.
  std::vector<Item> read_one_by_one() {
    std::vector<Item> out;
    for (const auto& row : ok(db_.fetch_all(
             "SELECT A.id, A.zindo_item_id, COALESCE(ui.name, ozi.name), zi.thumbnail_url, ui.thumbnail_filename, "
             "COALESCE(ui.shop_name, s.name) FROM registered_items AS A LEFT JOIN zindo_items zi ON A.zindo_item_id = "
             "zi.id LEFT JOIN user_item_info ui ON A.user_item_info_id = ui.id LEFT JOIN overwritten_zindo_items ozi "
             "ON zi.id = ozi.zindo_item_id LEFT JOIN shops s ON zi.shop_subdomain = s.subdomain ORDER BY "
             "A.created_at DESC"))) {
      Item item{ok(row.get<std::string>(0)), ok(row.get<std::optional<std::string>>(2)).value_or(""),
                ok(row.get<std::optional<std::string>>(5)).value_or(""), std::nullopt, std::nullopt};
      const auto zindo_id = ok(row.get<std::optional<int64_t>>(1));
      auto record = zindo_id ? ok(zindo::get_zindo_item(db_, *zindo_id)) : std::nullopt;
      if (record) {
        if (item.display_name.empty() && !ok(row.get<std::optional<std::string>>(2))) item.display_name = record->name;
        if (!ok(row.get<std::optional<std::string>>(5))) item.shop_name = record->shop.name;
        if (auto url = ok(row.get<std::optional<std::string>>(3))) item.thumbnail = Thumbnail::url(*url);
        item.zindo_item = std::move(*record);
      } else if (auto file = ok(row.get<std::optional<std::string>>(4))) {
        item.thumbnail = Thumbnail::filename(*file);
      }
      out.push_back(std::move(item));
    }
    return out;
  }
};

TEST_F(ItemReaders, EmptyLibraryGivesNoItems) {
  EXPECT_TRUE(ok(get_items(db_)).empty());
  EXPECT_TRUE(ok(get_items_by_ids(db_, {})).empty());
}

TEST_F(ItemReaders, EveryKindOfEntryIsBuiltNewestFirst) {
  auto plain_url = zindo_item(1);
  plain_url.thumbnail_url = std::nullopt;
  add_zindo(plain_url, 1);
  add_zindo(zindo_item(2), 2);
  exec("INSERT INTO overwritten_zindo_items (zindo_item_id, name) VALUES (2, 'My name')");
  add_user(1, "Hand made", "My shop", "'cover.png'", 3);
  add_user(2, "No picture", "Shop", "NULL", 4);
  add_dangling("b3", 3, 5);
  exec("INSERT INTO registered_items (id, created_at) VALUES ('x', '" + created_at(6) + "')");

  const auto items = ok(get_items(db_));
  const auto one = ok(zindo::get_zindo_item(db_, 1));
  const auto two = ok(zindo::get_zindo_item(db_, 2));
  const std::vector<Item> expected = {
      {"x", "", "", std::nullopt, std::nullopt},
      {"b3", "", "", std::nullopt, std::nullopt},
      {"u0000002", "No picture", "Shop", std::nullopt, std::nullopt},
      {"u0000001", "Hand made", "My shop", Thumbnail::filename("cover.png"), std::nullopt},
      {"b2", "My name", "Shop 2", Thumbnail::url("https://img.example/2.png"), two},
      {"b1", "Item 1", "Shop 1", std::nullopt, one},
  };
  EXPECT_EQ(items, expected);
}

TEST_F(ItemReaders, BatchedReadGivesWhatOneReadPerEntryGives) {
  for (int64_t id = 1; id <= 40; ++id) {
    auto item = zindo_item(id);
    if (id % 4 == 0) item.tags.clear();
    if (id % 5 == 0) item.variations.clear();
    add_zindo(item, static_cast<int>(id));
    if (id % 3 == 0) exec(fmt::format("INSERT INTO overwritten_zindo_items VALUES ({}, 'Renamed', 'Mine', 1)", id));
    if (id % 7 == 0) exec(fmt::format("INSERT INTO overwritten_zindo_item_tags VALUES ({}, 'extra')", id));
  }
  register_zindo(5, "b5-again", 50);  // two entries of one record
  for (int64_t id = 1; id <= 10; ++id) add_user(id, fmt::format("User {}", id), "Shop", "NULL", static_cast<int>(id));
  add_dangling("b99", 99, 60);
  EXPECT_EQ(ok(get_items(db_)), read_one_by_one());
}

TEST_F(ItemReaders, MarketplaceReadFailureFailsTheWholeList) {
  add_zindo(zindo_item(1), 1);
  add_zindo(zindo_item(2), 2);
  add_user(1, "Fine", "Shop");
  exec("UPDATE zindo_items SET published_at = 'not a date' WHERE id = 2");
  const auto items = get_items(db_);
  ASSERT_FALSE(items.has_value());
  EXPECT_TRUE(items.error().starts_with("Failed to parse published_at: ")) << items.error();
}

TEST_F(ItemReaders, StatementFailureCarriesTheReadersPhrase) {
  exec("ALTER TABLE user_item_info RENAME COLUMN shop_name TO shop");
  const auto all = get_items(db_);
  ASSERT_FALSE(all.has_value());
  EXPECT_TRUE(all.error().starts_with("Failed to fetch items: error returned from database: ")) << all.error();
  const auto one = get_item(db_, "b1");
  ASSERT_FALSE(one.has_value());
  EXPECT_TRUE(one.error().starts_with("Failed to fetch item: error returned from database: ")) << one.error();
}

TEST_F(ItemReaders, SingleItemByIdOrNone) {
  add_zindo(zindo_item(1), 1);
  exec("INSERT INTO overwritten_zindo_items (zindo_item_id, name) VALUES (1, 'Override')");
  add_user(1, "Hand made", "My shop", "'cover.png'");
  add_dangling("b3", 3, 5);
  const auto record = ok(zindo::get_zindo_item(db_, 1));

  EXPECT_EQ(ok(get_item(db_, "b1")),
            (Item{"b1", "Override", "Shop 1", Thumbnail::url("https://img.example/1.png"), record}));
  EXPECT_EQ(ok(get_item(db_, "u0000001")),
            (Item{"u0000001", "Hand made", "My shop", Thumbnail::filename("cover.png"), std::nullopt}));
  for (const char* absent : {"b3", "b2", "", "u0000001 "}) EXPECT_EQ(ok(get_item(db_, absent)), std::nullopt) << absent;
}

TEST_F(ItemReaders, ItemsByIdsFollowTheGivenOrder) {
  add_zindo(zindo_item(1), 1);
  add_zindo(zindo_item(2), 2);
  add_user(1, "Hand made", "My shop");
  add_dangling("b3", 3, 5);
  const auto items = ok(get_items_by_ids(db_, {"u0000001", "b3", "nope", "b2", "b1"}));
  std::vector<std::string> ids;
  for (const auto& item : items) ids.push_back(item.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"u0000001", "b2", "b1"}));
  EXPECT_EQ(items[1], ok(get_item(db_, "b2")));
}

// The entries read in bulk (rows and the tables' scans) are the entries built one by one, whatever
// they hold; on a plain file (scans at once) and inside a transaction (one after another on the
// connection).
TEST_F(ItemReaders, BulkReadHandsOnTheBuiltEntries) {
  EXPECT_TRUE(entries_of(ok(read_library(db_))).empty());

  for (int64_t id = 1; id <= 40; ++id) {
    auto item = zindo_item(id);
    if (id % 4 == 0) item.tags.clear();
    if (id % 5 == 0) item.variations.clear();
    if (id % 6 == 0) item.tags.emplace_back("タグ \"quoted\"");
    add_zindo(item, static_cast<int>(id) % 7);  // many entries share a second
    if (id % 3 == 0) exec(fmt::format("INSERT INTO overwritten_zindo_items VALUES ({}, 'Renamed', 'Mine', 1)", id));
  }
  add_zindo(zindo_item(90), 0, /*registered=*/false);  // a record no entry names
  register_zindo(5, "b5-again", 50);                   // two entries of one record
  // Variation ids of several items interleaved; a relation to a tag that is not stored.
  exec("INSERT INTO zindo_item_variations (id, zindo_item_id, variation_name, order_id) VALUES (15, 2, 'Late', 7)");
  exec("PRAGMA foreign_keys = OFF");
  exec("INSERT INTO zindo_item_tag_relations VALUES (3, 'ghost')");
  exec("PRAGMA foreign_keys = ON");
  // Bytes that are not UTF-8, escapes, controls and an empty description.
  exec(
      "UPDATE zindo_items SET name = CAST(X'41FF42' AS TEXT), description = 'a\"b\\c' || char(10) || char(1) "
      "WHERE id = 7");
  exec("UPDATE zindo_items SET description = NULL WHERE id = 8");
  exec("UPDATE shops SET thumbnail_url = 'https://img.example/shop.png' WHERE subdomain = 'shop9'");
  for (int64_t id = 1; id <= 10; ++id)
    add_user(id, fmt::format("User \"{}\"", id), "Shop", id % 2 == 0 ? "'cover.png'" : "NULL", static_cast<int>(id));
  add_dangling("b99", 99, 60);
  exec("INSERT INTO registered_items (id, created_at) VALUES ('x', '" + created_at(61) + "')");

  auto read = ok(read_library(db_));
  EXPECT_FALSE(read.collected());
  EXPECT_EQ(read.size(), 53u);
  EXPECT_EQ(entries_of(std::move(read)), ok(get_items(db_)));

  exec("BEGIN");
  exec("UPDATE zindo_items SET name = 'Only seen in the transaction' WHERE id = 11");
  const auto in_transaction = entries_of(ok(read_library(db_)));
  EXPECT_EQ(in_transaction, ok(get_items(db_)));
  EXPECT_TRUE(std::ranges::any_of(in_transaction, [](const Item& item) {
    return item.zindo_item && item.zindo_item->name == "Only seen in the transaction";
  }));
  exec("ROLLBACK");
}

// A long list is handed on in parts on threads of their own, each entry once and in order, and a
// part whose sink stops makes the whole hand-over fail.
TEST_F(ItemReaders, LongListsAreHandedOnInPartsInOrder) {
  exec("PRAGMA synchronous = OFF");
  exec("BEGIN");
  for (int64_t id = 1; id <= 20000; ++id) add_user(id, fmt::format("User {}", id), "Shop", "NULL", id % 3000);
  exec("COMMIT");
  CollectedParts sink;
  ASSERT_TRUE(ok(read_library(db_)).hand_on(sink));
  if (std::thread::hardware_concurrency() > 1) {
    EXPECT_GT(sink.parts(), 1u);
  }
  EXPECT_EQ(sink.entries(), ok(get_items(db_)));

  CollectedParts stopping(/*stop_at=*/100);
  EXPECT_FALSE(ok(read_library(db_)).hand_on(stopping));
}

// The scans are read in parts cut along the id ranges: ids at both ends of the 64-bit range, a
// record alone in its range, and one item's variations falling in different parts give the
// entries built one by one.
TEST_F(ItemReaders, BulkReadOfPartsCutAlongExtremeIds) {
  constexpr int64_t kLow = std::numeric_limits<int64_t>::min();
  constexpr int64_t kHigh = std::numeric_limits<int64_t>::max();
  for (const int64_t id : {kLow, int64_t{-1}, int64_t{0}, int64_t{1}, int64_t{2}, kHigh}) {
    auto item = zindo_item(id % 1000);  // whose variation ids would overflow
    item.id = id;
    item.variations.clear();
    add_zindo(item, static_cast<int>(id % 5 + 5));
  }
  // Item 1's variations at both ends of the variations' range and in between, added out of order.
  for (const auto& [variation, item] : std::vector<std::pair<int64_t, int64_t>>{
           {kHigh, 1}, {0, 1}, {kLow, 1}, {5, 2}, {kHigh - 1, 2}, {kLow + 1, kHigh}})
    exec(
        fmt::format("INSERT INTO zindo_item_variations (id, zindo_item_id, variation_name, order_id) "
                    "VALUES ({}, {}, 'V{}', NULL)",
                    variation, item, variation));
  auto read = ok(read_library(db_));
  EXPECT_FALSE(read.collected());
  const auto entries = entries_of(std::move(read));
  EXPECT_EQ(entries, ok(get_items(db_)));
  // Item 1's list, joined across the parts, ascending.
  const auto one = std::ranges::find(entries, std::string("b1"), &Item::id);
  ASSERT_NE(one, entries.end());
  std::vector<int64_t> variations;
  for (const auto& variation : one->zindo_item->variations) variations.push_back(variation.id);
  EXPECT_EQ(variations, (std::vector<int64_t>{kLow, 0, kHigh}));
}

// The connections a read used beside this one are kept for the next read, and that read sees what
// was written in between (on this connection, or on another one).
TEST_F(ItemReaders, KeptConnectionsBesideSeeLaterWrites) {
  for (int64_t id = 1; id <= 12; ++id) add_zindo(zindo_item(id), static_cast<int>(id));
  const auto first = entries_of(ok(read_library(db_)));
  auto kept = db_.take_spares(100);
  EXPECT_GE(kept.size(), 4u);
  db_.keep_spares(std::move(kept));

  exec("UPDATE zindo_items SET name = 'Renamed here' WHERE id = 2");
  auto other = ok(sql::Connection::open(sql::ConnectOptions{.filename = dir_ / "data.db"}));
  ok(other.execute("DELETE FROM registered_items WHERE id = 'b5'"));
  const auto second = entries_of(ok(read_library(db_)));
  EXPECT_EQ(second, ok(get_items(db_)));
  EXPECT_TRUE(std::ranges::any_of(second, [](const Item& item) { return item.display_name == "Renamed here"; }));
  EXPECT_EQ(std::ranges::count(second, std::string("b5"), &Item::id), 0);
  EXPECT_NE(first, second);
}

// A row the scans cannot read, even one of a record no entry names, leaves the list to the entry
// reader (which reads only what the entries name), and the entries as they were.
TEST_F(ItemReaders, BulkReadLeavesWhatItCannotReadToTheEntryReader) {
  add_zindo(zindo_item(1), 1);
  add_zindo(zindo_item(2), 0, /*registered=*/false);
  const auto expected = ok(get_items(db_));
  const struct {
    const char* name;
    const char* breaks;
    const char* mends;
  } cases[] = {
      {"published_at", "UPDATE zindo_items SET published_at = 'not a date' WHERE id = 2",
       "UPDATE zindo_items SET published_at = '2025-01-01T00:00:00Z' WHERE id = 2"},
      {"blob name", "UPDATE zindo_items SET name = X'00' WHERE id = 2",
       "UPDATE zindo_items SET name = 'Item 2' WHERE id = 2"},
      {"text variation id", "UPDATE zindo_item_variations SET zindo_item_id = 'two' WHERE id = 20",
       "UPDATE zindo_item_variations SET zindo_item_id = 2 WHERE id = 20"},
      {"blob tag name", "INSERT INTO zindo_tags VALUES (X'01')", "DELETE FROM zindo_tags WHERE name = X'01'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec("PRAGMA foreign_keys = OFF");
    exec(c.breaks);
    auto read = ok(read_library(db_));
    EXPECT_TRUE(read.collected());
    EXPECT_EQ(entries_of(std::move(read)), expected);
    exec(c.mends);
    exec("PRAGMA foreign_keys = ON");
  }
  EXPECT_FALSE(ok(read_library(db_)).collected());
}

// A record the entries name that fails to read fails the bulk read with the entry reader's text,
// and hands nothing on; wherever in the list it stands.
TEST_F(ItemReaders, AFailureInTheMiddleOfTheListHandsNothingOn) {
  exec("PRAGMA synchronous = OFF");
  for (int64_t id = 1; id <= 30; ++id) add_zindo(zindo_item(id), static_cast<int>(id));
  for (const int64_t broken : {1, 15, 30}) {
    SCOPED_TRACE(broken);
    exec(fmt::format("UPDATE zindo_items SET published_at = 'not a date' WHERE id = {}", broken));
    const auto read = read_library(db_);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), get_items(db_).error());
    EXPECT_TRUE(read.error().starts_with("Failed to parse published_at: ")) << read.error();
    exec(fmt::format("UPDATE zindo_items SET published_at = '2025-01-01T00:00:00Z' WHERE id = {}", broken));
  }
}

}  // namespace
}  // namespace database::items::testing

#include <gtest/gtest.h>

#include "database/items/readers.h"
#include "database/items/tests/fixture.h"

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

}  // namespace
}  // namespace database::items::testing

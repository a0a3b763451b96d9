/*
 * Checks list membership against a migrated database: adding ids, reading ids and whole items back
 * in order, and removing pairs. The fixture seeds three user items and one list. The tests call
 * the store functions and, where the stored rows matter, read the tables with plain SQL. Several
 * expected errors come from SQLite itself, through foreign keys or its limit on bound values,
 * behind the store's own prefix.
 */
#include <gtest/gtest.h>

#include "database/lists/create.h"
#include "database/lists/delete.h"
#include "database/lists/get.h"
#include "database/lists/tests/fixture.h"

namespace database::lists::testing {
namespace {

class ListItemStore : public StoreTest {
 protected:
  // The base class has already migrated the database. This is the only list at the start, so
  // `list_ + 1` serves the tests as an id that no list has.
  ListItemStore() {
    add_user_item("u0000001");
    add_user_item("u0000002");
    add_user_item("u0000003");
    list_ = ok(create_list(db_, "L", std::nullopt));
  }
  // Not limited to one list: an item held by two lists would appear twice.
  std::vector<std::string> members() { return texts("SELECT item_id FROM list_items ORDER BY item_id"); }
  int64_t list_ = 0;
};

TEST_F(ListItemStore, AddSkipsPairsAlreadyStoredAndRepeatsWithinTheCall) {
  ok(add_items_to_list(db_, list_, {}));
  EXPECT_EQ(count("list_items"), 0);

  ok(add_items_to_list(db_, list_, {"u0000001"}));
  // The old stamp marks the row. If the next add replaced the pair instead of skipping it,
  // added_at would change.
  exec("UPDATE list_items SET added_at = '2000-01-01T00:00:00Z'");
  ok(add_items_to_list(db_, list_, {"u0000002", "u0000001", "u0000002"}));
  EXPECT_EQ(members(), (std::vector<std::string>{"u0000001", "u0000002"}));
  EXPECT_EQ(texts("SELECT added_at FROM list_items WHERE item_id = 'u0000001'"),
            std::vector<std::string>{"2000-01-01T00:00:00Z"});
}

TEST_F(ListItemStore, AnUnknownItemOrListAddsNothing) {
  struct Case {
    int64_t list;
    std::vector<std::string> ids;
  };
  // The unknown id sits between two known ones, so a row left behind for u0000001 would show in
  // the count.
  const Case cases[] = {{list_, {"u0000001", "u9999999", "u0000002"}}, {list_ + 1, {"u0000001"}}};
  for (const auto& c : cases) {
    auto r = add_items_to_list(db_, c.list, c.ids);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              "Failed to insert item to list: error returned from database: (code: 787) FOREIGN KEY "
              "constraint failed");
    EXPECT_EQ(count("list_items"), 0);
  }
}

TEST_F(ListItemStore, OneCallTakesAtMost16383Ids) {
  // The seeded items would clash with the generated ids u0000001 to u0000003.
  exec("DELETE FROM registered_items");
  add_user_items(16384);
  auto ids = texts("SELECT id FROM registered_items ORDER BY id");
  // SQLite's default limit is 32766 bound values per statement. At two values per pair, 16383 ids
  // use exactly 32766, while 16384 would need 32768.
  auto r = add_items_to_list(db_, list_, ids);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to insert item to list: error returned from database: (code: 1) too many SQL variables");
  EXPECT_EQ(count("list_items"), 0);
  ids.pop_back();
  ok(add_items_to_list(db_, list_, ids));
  EXPECT_EQ(count("list_items"), 16383);
}

TEST_F(ListItemStore, ItemIdsComeMostRecentlyAddedFirst) {
  EXPECT_TRUE(ok(get_list_item_ids(db_, list_)).empty());
  EXPECT_TRUE(ok(get_list_item_ids(db_, list_ + 1)).empty());
  ok(add_items_to_list(db_, list_, {"u0000001", "u0000002", "u0000003"}));
  // These dates give u0000003, u0000001, u0000002, which is neither the order of insertion nor its
  // reverse, so only sorting by added_at passes.
  exec(
      "UPDATE list_items SET added_at = CASE item_id WHEN 'u0000001' THEN '2024-01-02T00:00:00Z' "
      "WHEN 'u0000002' THEN '2024-01-01T00:00:00Z' ELSE '2024-01-03T00:00:00Z' END");
  EXPECT_EQ(ok(get_list_item_ids(db_, list_)), (std::vector<std::string>{"u0000003", "u0000001", "u0000002"}));
}

TEST_F(ListItemStore, ListItemsComeInListOrderWithoutEntriesThatHaveNoRecord) {
  EXPECT_TRUE(ok(get_all_list_items(db_, list_)).empty());
  EXPECT_TRUE(ok(get_all_list_items(db_, list_ + 1)).empty());
  // A marketplace entry whose record is not stored: only a database written without foreign keys has one.
  exec("PRAGMA foreign_keys = OFF");
  exec("INSERT INTO registered_items (id, zindo_item_id) VALUES ('b5', 5)");
  exec("PRAGMA foreign_keys = ON");
  // b5 is accepted as a member because its registered_items row exists; it is the read that drops
  // it.
  ok(add_items_to_list(db_, list_, {"u0000001", "b5", "u0000002", "u0000003"}));
  // b5 falls to ELSE and shares 2024-01-02 with u0000001. The tie cannot affect the result, since
  // b5 is left out.
  exec(
      "UPDATE list_items SET added_at = CASE item_id WHEN 'u0000002' THEN '2024-01-03T00:00:00Z' "
      "WHEN 'u0000003' THEN '2024-01-01T00:00:00Z' ELSE '2024-01-02T00:00:00Z' END");
  std::vector<std::string> ids;
  for (const auto& item : ok(get_all_list_items(db_, list_))) ids.push_back(item.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"u0000002", "u0000001", "u0000003"}));
}

// One bound value per id in the items query.
TEST_F(ListItemStore, AListOfMoreThan32766ItemsCannotBeRead) {
  exec("DELETE FROM registered_items");
  add_user_items(32767);
  // Filled by SQL because a single add_items_to_list call stops at 16383 ids.
  exec("INSERT INTO list_items (list_id, item_id) SELECT " + std::to_string(list_) + ", id FROM registered_items");
  auto r = get_all_list_items(db_, list_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to fetch items: error returned from database: (code: 1) too many SQL variables");
  // One row fewer brings the list to 32766, the largest size that can be read.
  exec("DELETE FROM list_items WHERE item_id = 'u0032767'");
  EXPECT_EQ(ok(get_all_list_items(db_, list_)).size(), 32766u);
}

TEST_F(ListItemStore, RemoveTakesOnePairAndKeepsTheItem) {
  ok(add_items_to_list(db_, list_, {"u0000001", "u0000002"}));
  ok(remove_item_from_list(db_, list_, "u0000001"));
  ok(remove_item_from_list(db_, list_, "u0000003"));      // not in the list
  ok(remove_item_from_list(db_, list_ + 1, "u0000002"));  // no such list
  EXPECT_EQ(members(), std::vector<std::string>{"u0000002"});
  EXPECT_EQ(count("registered_items"), 3);

  // The trigger fires per deleted row, so u0000002 must still be in the list for the failure to
  // occur.
  fail_writes("BEFORE DELETE ON main.list_items");
  EXPECT_EQ(remove_item_from_list(db_, list_, "u0000002").error(),
            std::string("Failed to remove item from list: ") + kInjected);
}

TEST_F(ListItemStore, DeletingALibraryItemTakesItOutOfEveryList) {
  const int64_t other = ok(create_list(db_, "M", std::nullopt));
  ok(add_items_to_list(db_, list_, {"u0000001", "u0000002"}));
  ok(add_items_to_list(db_, other, {"u0000001"}));
  // Only the item is deleted here; its rows in both lists have to go as a consequence.
  exec("DELETE FROM registered_items WHERE id = 'u0000001'");
  EXPECT_EQ(members(), std::vector<std::string>{"u0000002"});
}

}  // namespace
}  // namespace database::lists::testing

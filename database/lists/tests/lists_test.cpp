/*
 * Checks the lists themselves: creating, reading, updating and deleting them, with the error text
 * of each failing step. Tests start from an empty lists table and insert rows by SQL where they
 * need stamps or values that create_list takes no argument for. Failures are provoked by a
 * temporary trigger that aborts one kind of write, so the expected text is the store's prefix
 * followed by the injected message.
 */
#include <gtest/gtest.h>

#include "database/lists/create.h"
#include "database/lists/delete.h"
#include "database/lists/get.h"
#include "database/lists/tests/fixture.h"
#include "database/lists/update.h"

namespace database::lists::testing {
namespace {

class ListStore : public StoreTest {};

TEST_F(ListStore, CreateStoresTitleAndDescriptionAsGiven) {
  EXPECT_EQ(ok(create_list(db_, "", std::nullopt)), 1);
  EXPECT_EQ(ok(create_list(db_, "", std::string())), 2);
  EXPECT_EQ(ok(create_list(db_, "Same", std::string("d"))), 3);
  EXPECT_EQ(ok(create_list(db_, "Same", std::string("d"))), 4);
  // quote() writes a null description as NULL and an empty one as '', which keeps rows 1 and 2
  // apart. Without it, a null description would turn the whole concatenation null.
  EXPECT_EQ(texts("SELECT id || '|' || title || '|' || quote(description) FROM lists ORDER BY id"),
            (std::vector<std::string>{"1||NULL", "2||''", "3|Same|'d'", "4|Same|'d'"}));
}

TEST_F(ListStore, GetByIdConvertsStampsToLocalTime) {
  exec(
      "INSERT INTO lists (id, title, created_at, updated_at) VALUES (7, 'T', '2024-01-01T18:04:05Z', "
      "'2024-01-02T00:00:00Z')");
  auto list = ok(get_list_by_id(db_, 7));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->title, "T");
  EXPECT_EQ(list->description, std::nullopt);
  // The fixture's zone is nine hours ahead of UTC, so 18:04:05Z becomes 03:04:05 on the next day.
  EXPECT_EQ(core::to_json_text(list->created_at), "2024-01-02T03:04:05+09:00");
  EXPECT_EQ(core::to_json_text(list->updated_at), "2024-01-02T09:00:00+09:00");
  EXPECT_EQ(ok(get_list_by_id(db_, 8)), std::nullopt);
}

TEST_F(ListStore, GetAllListsNewestFirstAndSkipsRowsThatDoNotConvert) {
  EXPECT_TRUE(ok(get_all_lists(db_)).empty());
  // Ids and dates disagree: descending ids would put mid (4) before new (2), so the expected order
  // can only come from created_at.
  exec(
      "INSERT INTO lists (id, title, created_at) VALUES (1, 'old', '2024-01-01T00:00:00Z'), "
      "(2, 'new', '2025-01-01T00:00:00Z'), (3, 'broken', 'yesterday'), (4, 'mid', '2024-06-01T00:00:00Z')");
  std::vector<std::string> titles;
  for (const auto& list : ok(get_all_lists(db_))) titles.push_back(list.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"new", "mid", "old"}));

  // The same row read alone fails with the conversion's own text.
  auto broken = get_list_by_id(db_, 3);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("Failed to parse created_at: ")) << broken.error();
}

TEST_F(ListStore, AColumnThatCannotBeReadFailsUnderTheStorePhrase) {
  // SQLite keeps a blob as a blob even in a text column, so the title, column 1 counting from 0,
  // cannot be decoded. Unlike a bad stamp, this fails the whole listing instead of dropping one
  // row.
  exec("INSERT INTO lists (id, title) VALUES (1, x'00')");
  auto all = get_all_lists(db_);
  ASSERT_FALSE(all);
  EXPECT_TRUE(all.error().starts_with("Failed to fetch lists: error occurred while decoding column 1")) << all.error();
  auto one = get_list_by_id(db_, 1);
  ASSERT_FALSE(one);
  EXPECT_TRUE(one.error().starts_with("Failed to fetch list: error occurred while decoding column 1")) << one.error();
}

TEST_F(ListStore, UpdateChangesOnlyTheGivenFieldsAndStampsEachTime) {
  exec("INSERT INTO lists (id, title, description, updated_at) VALUES (1, 'T', 'D', '2000-01-01T00:00:00Z')");
  struct Case {
    std::optional<std::string> title, description;
    const char* expected;
    bool stamped;
  };
  // The cases share one row and build on each other: the title New set by the third is still
  // expected in the fourth.
  const Case cases[] = {
      {std::nullopt, std::nullopt, "T|'D'", false},
      {"T", std::nullopt, "T|'D'", true},  // the same value still refreshes updated_at
      {"New", std::nullopt, "New|'D'", true},
      {std::nullopt, "", "New|''", true},
      {"Both", "d2", "Both|'d2'", true},
  };
  for (const auto& c : cases) {
    // Puts the stamp back to a known old value. With triggers on, the update trigger would replace
    // it at once and the check below would prove nothing.
    exec_without_triggers("UPDATE lists SET updated_at = '2000-01-01T00:00:00Z'");
    ok(update_list_title_and_description(db_, 1, c.title, c.description));
    EXPECT_EQ(texts("SELECT title || '|' || quote(description) FROM lists"), std::vector<std::string>{c.expected});
    EXPECT_EQ(texts("SELECT updated_at FROM lists")[0] != "2000-01-01T00:00:00Z", c.stamped) << c.expected;
  }
  // No list has id 99, and the call must still succeed.
  ok(update_list_title_and_description(db_, 99, std::string("x"), std::string("y")));
}

TEST_F(ListStore, AFailingDescriptionKeepsTheNewTitle) {
  exec("INSERT INTO lists (id, title, description) VALUES (1, 'T', 'D')");
  // Fires only for a statement that sets description. The title's own statement has run by then,
  // and no transaction surrounds the two, so New stays.
  fail_writes("BEFORE UPDATE OF description ON main.lists");
  auto r = update_list_title_and_description(db_, 1, std::string("New"), std::string("x"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), std::string("Failed to update list: ") + kInjected);
  EXPECT_EQ(texts("SELECT title || '|' || description FROM lists"), std::vector<std::string>{"New|D"});
}

TEST_F(ListStore, FailuresCarryTheirStorePhrase) {
  fail_writes("BEFORE INSERT ON main.lists");
  EXPECT_EQ(create_list(db_, "T", std::nullopt).error(), std::string("Failed to insert list: ") + kInjected);
  // fail_writes drops the previous trigger only when it installs the next one, so this one must go
  // before the insert below can work.
  exec("DROP TRIGGER injected_failure");
  ok(create_list(db_, "T", std::nullopt));
  // Needs the list just created, because a row trigger does not fire when no row matches. The
  // blocked delete leaves that row in place for the update that follows.
  fail_writes("BEFORE DELETE ON main.lists");
  EXPECT_EQ(delete_list_by_id(db_, 1).error(), std::string("Failed to delete list: ") + kInjected);
  fail_writes("BEFORE UPDATE OF title ON main.lists");
  EXPECT_EQ(update_list_title_and_description(db_, 1, std::string("x"), std::nullopt).error(),
            std::string("Failed to update list: ") + kInjected);
}

TEST_F(ListStore, DeleteTakesTheMembershipsAndLeavesTheItems) {
  add_user_item("u0000001");
  const int64_t list = ok(create_list(db_, "T", std::nullopt));
  ok(add_items_to_list(db_, list, {"u0000001"}));
  ok(delete_list_by_id(db_, list));
  // The memberships went with the list on the first call.
  ok(delete_list_by_id(db_, list));  // a second time: nothing to delete, still fine
  EXPECT_EQ(count("lists"), 0);
  EXPECT_EQ(count("list_items"), 0);
  EXPECT_EQ(count("registered_items"), 1);
}

}  // namespace
}  // namespace database::lists::testing

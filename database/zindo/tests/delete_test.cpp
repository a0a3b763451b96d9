/*
 * Checks that delete_zindo_item removes an item with everything that hangs on it, leaves shared
 * rows alone, and reports a failed delete under its own phrase. Items are stored with
 * insert_zindo_item first, then deleted directly on the connection, without a surrounding
 * transaction.
 */
#include <gtest/gtest.h>

#include "database/zindo/store.h"
#include "database/zindo/tests/fixture.h"

namespace database::zindo::testing {
namespace {

class DeleteZindoItem : public StoreTest {};

TEST_F(DeleteZindoItem, CascadesToTheItemsRowsAndKeepsSharedOnes) {
  ok(in_transaction([&](sql::Connection& c) { return insert_zindo_item(c, sample_item()); }));
  // A second item with the same shop, category and tags shows that deleting the first does not
  // reach its neighbour.
  ok(in_transaction([&](sql::Connection& c) { return insert_zindo_item(c, sample_item(200)); }));
  ok(
      db_.execute("INSERT INTO overwritten_zindo_items (zindo_item_id, name) VALUES (100, 'Mine');"
                  "INSERT INTO overwritten_zindo_item_tags VALUES (100, 'mine');"
                  "INSERT INTO zindo_item_update_history (zindo_item_id) VALUES (100);"
                  "INSERT INTO registered_items (id, zindo_item_id) VALUES ('b100', 100)"));
  auto before = snapshot(db_);

  ok(delete_zindo_item(db_, 100));
  ok(delete_zindo_item(db_, 999));  // nothing to delete is no failure

  auto after = snapshot(db_);
  for (const char* table : {"shops", "parent_categories", "sub_categories", "zindo_tags"})
    EXPECT_EQ(after[table], before[table]) << table;
  EXPECT_EQ(ok(get_zindo_item(db_, 100)), std::nullopt);
  EXPECT_TRUE(ok(get_zindo_item(db_, 200)).has_value());
  // Adds up what is left for item 100. The last four tables need no filter, because only that item
  // was given rows there.
  auto leftover = ok(db_.fetch_one(
      "SELECT (SELECT count(*) FROM zindo_item_tag_relations WHERE zindo_item_id = 100) + "
      "(SELECT count(*) FROM zindo_item_variations WHERE zindo_item_id = 100) + "
      "(SELECT count(*) FROM overwritten_zindo_items) + (SELECT count(*) FROM overwritten_zindo_item_tags) + "
      "(SELECT count(*) FROM zindo_item_update_history) + (SELECT count(*) FROM registered_items)"));
  EXPECT_EQ(*leftover.get<int64_t>(0), 0);
}

TEST_F(DeleteZindoItem, FailureCarriesItsPhrase) {
  ok(in_transaction([&](sql::Connection& c) { return insert_zindo_item(c, sample_item()); }));
  // The trigger fires per deleted row, so the item must already be stored for the delete to fail.
  fail_writes(db_, "BEFORE DELETE ON main.zindo_items");
  auto result = delete_zindo_item(db_, 100);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Failed to delete zindo item: error returned from database: (code: 1811) injected failure");
  EXPECT_TRUE(ok(get_zindo_item(db_, 100)).has_value());
}

}  // namespace
}  // namespace database::zindo::testing

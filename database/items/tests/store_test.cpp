// Registration, rename and deletion rows.
#include <gtest/gtest.h>

#include "database/items/create.h"
#include "database/items/delete.h"
#include "database/items/tests/fixture.h"
#include "database/items/update.h"
#include "testing/capture_logger.h"

namespace database::items::testing {
namespace {

using testing_support::capture_logs;
using testing_support::CapturedRecord;

// The records of the stores, without the SQL layer's own lines.
std::vector<CapturedRecord> store_records(testing_support::CaptureLogger& logs) {
  std::vector<CapturedRecord> out;
  for (auto& r : logs.take())
    if (r.target != sql::STATEMENT_LOG_TARGET && !r.target.starts_with("database::sql")) out.push_back(std::move(r));
  return out;
}

// Seven digits is a minimum width, not a limit: 1 is filled up with zeros, while 12345678 and the
// largest int64_t keep all their digits, so two row ids can't end up with the same text.
TEST(UserItemId, PaddedToSevenDigitsNeverCut) {
  const std::pair<int64_t, const char*> cases[] = {
      {1, "u0000001"}, {1234567, "u1234567"}, {12345678, "u12345678"}, {9223372036854775807, "u9223372036854775807"}};
  for (const auto& [id, text] : cases) EXPECT_EQ(user_item_id(id), text);
}

class UserItemStore : public ItemsTest {
 protected:
  // insert_user_item runs on db_ itself, so its writes fall inside the transaction opened just
  // before. The commit has to come before the return, or the rows would go when tx is dropped, as
  // the ignored-insert test below relies on.
  std::string insert(const NewUserItem& item) {
    auto tx = ok(sql::Transaction::begin(db_));
    auto id = ok(insert_user_item(db_, item));
    ok(tx.commit());
    return id;
  }
};

TEST_F(UserItemStore, SubCategoryIsFoundByBothNamesExactly) {
  add_zindo(zindo_item(1));  // Sub1 (id 1001) under Parent1
  add_zindo(zindo_item(2));  // Sub2 under Parent2
  EXPECT_EQ(ok(find_sub_category_id(db_, "Parent1", "Sub1")), 1001);
  // Parent2 and Sub1 both exist, but not as a pair, so the parent's name has to take part in the
  // match. A miss is a successful result holding nullopt, not an error.
  EXPECT_EQ(ok(find_sub_category_id(db_, "Parent2", "Sub1")), std::nullopt);
  // The match is case-sensitive: a lower-case p is enough to miss.
  EXPECT_EQ(ok(find_sub_category_id(db_, "parent1", "Sub1")), std::nullopt);
  EXPECT_EQ(ok(find_sub_category_id(db_, "Nothing", "Sub9")), std::nullopt);
}

TEST_F(UserItemStore, IdsFollowTheRowIdAndAreNeverReused) {
  NewUserItem item{std::nullopt, "Name", "Shop", "cover.png", "About", true};
  EXPECT_EQ(insert(item), "u0000001");
  // This empties the table before the next insert. An id taken from the highest row still present
  // would start again at 1, so u0000002 shows that the number of a deleted item stays used up.
  ok(delete_registered_item(db_, "u0000001"));
  EXPECT_EQ(insert(item), "u0000002");
  EXPECT_EQ(insert(item), "u0000003");  // the same description twice is not detected
  // Row 3 belongs to the third insert, which returned u0000003: the digits of the item id are the
  // row id.
  const auto row =
      ok(db_.fetch_one("SELECT name, shop_name, thumbnail_filename, sub_category, description, adult "
                       "FROM user_item_info WHERE id = 3"));
  EXPECT_EQ(ok(row.get<std::string>(0)), "Name");
  EXPECT_EQ(ok(row.get<std::string>(2)), "cover.png");
  EXPECT_EQ(ok(row.get<std::optional<int64_t>>(3)), std::nullopt);
  EXPECT_EQ(ok(row.get<int64_t>(5)), 1);
}

TEST_F(UserItemStore, IgnoredInsertIsAFailureAndLeavesNoOrphanRecord) {
  // Only the registration is seeded. With user_item_info still empty its next row id is 1, which
  // yields u0000001 and collides with this row.
  exec("INSERT INTO registered_items (id) VALUES ('u0000001')");  // the next id is taken already
  {
    // The block ends the transaction's life before the count below, so the count sees the state
    // after the rollback. Whatever insert_user_item wrote before it failed must be gone by then.
    auto tx = ok(sql::Transaction::begin(db_));
    const auto id = insert_user_item(db_, NewUserItem{std::nullopt, "Name", "Shop"});
    ASSERT_FALSE(id.has_value());
    EXPECT_EQ(id.error(), "Failed to insert registered item: 0 rows inserted, expected 1 (item id u0000001 is taken)");
  }  // dropped without commit
  EXPECT_EQ(count("SELECT count(*) FROM user_item_info"), 0);
}

TEST_F(UserItemStore, RenameRefusesIdsThatAreNotUserItems) {
  // The three refusals cover another prefix, an upper-case U and an empty string, which has no
  // first character to test.
  for (const char* id : {"b12345", "U0000001", ""}) {
    const auto done = rename_user_item(db_, id, "New");
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error(), fmt::format("Specified item id ( {} ) does not appear to be a user item", id));
  }
  // Only the first letter is checked, so both ids pass it. Neither names a registered item, and an
  // UPDATE that matches no row still counts as success.
  for (const char* id : {"u", "u9999999"}) EXPECT_TRUE(rename_user_item(db_, id, "New").has_value()) << id;
}

TEST_F(UserItemStore, RenameChangesOnlyTheNameAndUpdateTime) {
  const std::string id = add_user(1, "Old", "Shop");
  // The second item would be renamed too if the UPDATE lost its condition on the id.
  add_user(2, "Other", "Shop");
  auto& logs = capture_logs();
  // An empty name is accepted and stored as an empty string, not as NULL.
  ok(rename_user_item(db_, id, ""));
  const auto row = ok(db_.fetch_one("SELECT name, updated_at, created_at FROM user_item_info WHERE id = 1"));
  EXPECT_EQ(ok(row.get<std::string>(0)), "");
  // The rename writes the current UTC time to the second, so this check depends on the fixture's
  // created_at being a different text.
  EXPECT_NE(ok(row.get<std::string>(1)), ok(row.get<std::string>(2)));
  EXPECT_EQ(ok(ok(db_.fetch_one("SELECT name FROM user_item_info WHERE id = 2")).get<std::string>(0)), "Other");
  const auto records = store_records(logs);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].target, "database::items::update");
  EXPECT_EQ(records[0].message, "ID: u0000001, Name: ");
}

class DeleteItemRows : public ItemsTest {
 protected:
  // The content is placed between single quotes as it stands, so it must not contain one itself.
  // Braces in the JSON do no harm, because fmt reads them only in the format string.
  void notify(int64_t id, const std::string& content) {
    exec(fmt::format("INSERT INTO notifications (id, content) VALUES ({}, '{}')", id, content));
  }
  std::vector<int64_t> notifications() {
    std::vector<int64_t> ids;
    for (const auto& row : ok(db_.fetch_all("SELECT id FROM notifications ORDER BY id")))
      ids.push_back(ok(row.get<int64_t>(0)));
    return ids;
  }
};

TEST_F(DeleteItemRows, UnregisteredIdFailsAndChangesNothing) {
  add_user(1, "Name", "Shop");
  // The error comes from looking up the marketplace id of the registration. That lookup finds no
  // row and ends the call, so the item added above keeps its registration.
  const auto done = delete_registered_item(db_, "u0000009");
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error(),
            "Failed to get zindo item id: no rows returned by a query that expected to return at least one row");
  EXPECT_EQ(count("SELECT count(*) FROM registered_items"), 1);
}

TEST_F(DeleteItemRows, UserItemTakesItsRecordAndListEntries) {
  // The thumbnail argument is written as an SQL literal with its own quotes; the stored file name
  // has none.
  const std::string id = add_user(1, "Name", "Shop", "'cover.png'");
  exec("INSERT INTO lists (title) VALUES ('L')");
  exec("INSERT INTO list_items (list_id, item_id) VALUES (1, 'u0000001')");
  EXPECT_EQ(ok(get_user_item_thumbnail_filename(db_, id)), "cover.png");
  ok(delete_registered_item(db_, id));
  // Counts can't be negative, so a sum of 0 means that each of the three tables is empty.
  EXPECT_EQ(count("SELECT count(*) FROM registered_items") + count("SELECT count(*) FROM user_item_info") +
                count("SELECT count(*) FROM list_items"),
            0);
  EXPECT_EQ(count("SELECT count(*) FROM lists"), 1);
  // After the deletion the same lookup succeeds with nullopt, so a missing item is not an error
  // here.
  EXPECT_EQ(ok(get_user_item_thumbnail_filename(db_, id)), std::nullopt);
}

TEST_F(DeleteItemRows, LastEntryTakesTheMarketplaceRecordWithItsRows) {
  add_zindo(zindo_item(1));
  // These rows make sure that the three tables hold something for item 1; otherwise their zero
  // counts below would prove nothing.
  exec("INSERT INTO overwritten_zindo_items (zindo_item_id, name) VALUES (1, 'Mine')");
  exec("INSERT INTO overwritten_zindo_item_tags VALUES (1, 'own')");
  exec("INSERT INTO zindo_item_update_history (zindo_item_id) VALUES (1)");
  ok(delete_registered_item(db_, "b1"));
  for (const char* table : {"zindo_items", "zindo_item_tag_relations", "zindo_item_variations",
                            "overwritten_zindo_items", "overwritten_zindo_item_tags", "zindo_item_update_history"})
    EXPECT_EQ(count(std::string("SELECT count(*) FROM ") + table), 0) << table;
  // Shops, categories and tags must outlive the item that brought them in.
  for (const char* table : {"shops", "sub_categories", "parent_categories", "zindo_tags"})
    EXPECT_GT(count(std::string("SELECT count(*) FROM ") + table), 0) << table;
}

TEST_F(DeleteItemRows, NotificationsGoByExactVariationIdEvenWhenTheRecordStays) {
  auto item = zindo_item(1);
  item.variations = {{12, "v", std::nullopt}};
  add_zindo(item);
  // A second registration of marketplace item 1 keeps its record alive when b1 goes, so the
  // notifications have to be removed independently of the record.
  register_zindo(1, "b1-copy", 0);
  notify(1, R"({"type":"latestDownloadableAvailable","data":[12,["a.zip"]]})");
  notify(2, R"({"type":"latestDownloadableAvailable","data":[123,["b.zip"]]})");
  notify(3, R"({"type":"downloadFailed","data":[12,{"filename":"x","error":"e"}]})");
  notify(4, R"({"type":"raw","data":"variation 12"})");
  notify(5, R"({"type":"externalLink","data":"https://x/12"})");
  notify(6, "not json 12");
  auto& logs = capture_logs();
  ok(delete_registered_item(db_, "b1"));
  // Notifications 1 and 3 carry variation 12 as the first element of their data and go. Number 2
  // has 123, which merely begins with 12; 4 and 5 mention 12 inside plain text; 6 can't be parsed
  // and is kept.
  EXPECT_EQ(notifications(), (std::vector<int64_t>{2, 4, 5, 6}));
  EXPECT_EQ(count("SELECT count(*) FROM zindo_items"), 1);  // b1-copy still uses it
  const auto records = store_records(logs);
  std::vector<std::string> lines;
  for (const auto& r : records) lines.push_back(r.target + ": " + r.message);
  ASSERT_EQ(lines.size(), 2u);
  // Only the start is compared, since the rest is the parser's own text. This line comes from
  // notification 6 and precedes the summary, so one unreadable row doesn't stop the others from
  // being handled.
  EXPECT_TRUE(lines[0].starts_with("database::notification::delete: Failed to deserialize notification content: "));
  EXPECT_EQ(lines[1], "database::notification::delete: Deleted 2 related notifications");
}

TEST_F(DeleteItemRows, FailuresOfTheCleanUpsAreLoggedAndPassedOver) {
  add_zindo(zindo_item(1));
  // A row trigger fires only for a row about to be deleted, so this notification has to name a
  // variation of the item, here 10.
  notify(1, R"({"type":"latestDownloadableAvailable","data":[10,[]]})");
  exec(
      "CREATE TEMP TRIGGER no_notification_delete BEFORE DELETE ON main.notifications BEGIN SELECT RAISE(ABORT, "
      "'kept'); END");
  exec("CREATE TEMP TRIGGER no_record_delete BEFORE DELETE ON main.zindo_items BEGIN SELECT RAISE(ABORT, 'kept'); END");
  auto& logs = capture_logs();
  ok(delete_registered_item(db_, "b1"));
  const auto records = store_records(logs);
  // Two records in this order show that the record's deletion is still attempted after the
  // notification clean-up has failed.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].target, "database::items::delete");
  EXPECT_EQ(records[0].message,
            "Failed to delete related notifications: Failed to delete related notifications: error returned from "
            "database: (code: 1811) kept");
  EXPECT_EQ(
      records[1].message,
      "Failed to delete zindo item: Failed to delete zindo item: error returned from database: (code: 1811) kept");
  // The registration is gone although both clean-ups failed, so neither failure undoes it.
  EXPECT_EQ(count("SELECT count(*) FROM registered_items"), 0);
}

}  // namespace
}  // namespace database::items::testing

/*
 * Runs the update checker and the agent against a real database file and a scripted HTTPS server,
 * with a clock that the tests move by hand. A test stores an item, sets the server's answer for
 * its path, assigns now_ and calls check(). Request counts then tell whether the item was
 * refreshed, and the notification and history rows and the event counter tell what the pass left
 * behind. The rows are seeded and read through a connection separate from the pool that the code
 * under test uses.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "database/database.h"
#include "database/sql/connection.h"
#include "database/tests/temp_dir.h"
#include "runtime/runtime.h"
#include "runtime/spawn.h"
#include "testing/capture_logger.h"
#include "testing/https_server.h"
#include "testing/tz_scope.h"
#include "zindo/agent.h"
#include "zindo/tests/shared_server.h"
#include "zindo/update_checker.h"

namespace zindo {
namespace {

using testing_support::HttpsServer;

using zindo::testing::server;

// 2024-01-01T00:00:00Z
constexpr int64_t kT0 = 1704067200;

// The API's answer for item `id` with one digital variation id*10 and one physical id*10+1.
std::string answer(int64_t id, std::string_view name, std::string_view files_of_digital,
                   std::string_view files_of_physical = "") {
  // Doubled braces are how fmt writes a literal brace. The file arguments are pasted in as JSON,
  // so an empty string leaves an empty list. Apart from the name and the files, the digital part
  // mirrors what store() inserts, so an answer named "Item" brings no change to the stored item.
  return fmt::format(R"({{"id": {0}, "name": "{1}", "description": "d", "published_at": "2024-01-01T00:00:00Z",
 "is_adult": false, "shop": {{"name": "Shop", "subdomain": "shop"}},
 "category": {{"id": 5, "name": "Sub", "parent": {{"name": "Parent"}}}}, "images": [], "tags": [{{"name": "t"}}],
 "variations": [{{"id": {2}, "name": "V", "type": "digital", "downloadables": [{3}]}},
                {{"id": {4}, "name": "P", "type": "physical", "downloadables": [{5}]}}]}})",
                     id, name, id * 10, files_of_digital, id * 10 + 1, files_of_physical);
}

std::string file(std::string_view name, int64_t created_unix) {
  // The time is in whole seconds at offset zero, so it prints with a Z; a test that needs a
  // fraction has to write its JSON by hand.
  const auto t = core::format_rfc3339(core::DateTime{created_unix, 0, 0}, core::FractionStyle::Shortest,
                                      core::OffsetStyle::ZForZero);
  return fmt::format(R"({{"name": "{}", "created_at": "{}", "updated_at": "{}"}})", name, t, t);
}

class Checker : public ::testing::Test {
 protected:
  void SetUp() override {
    server();
    auto pool = runtime::block_on(runtime_, database::connect_database_task(dir_ / "data.db"));
    ASSERT_TRUE(pool) << pool.error();
    // The agent, the checker and the notification factory share this one pool behind its mutex.
    database_ = std::make_shared<runtime::AsyncMutex<database::sql::Pool>>(std::move(*pool));
    api::container::ContainerOptions options;
    options.api_base = server().origin();
    // The clock reads now_ at each call, and the checker is given the same kind of clock below, so
    // one assignment to now_ moves the time for both.
    options.clock = [this] { return now_; };
    auto agent = agent::ZindoInformationAgent::create("0.2.0", database_, options);
    ASSERT_TRUE(agent) << agent.error();
    agent_ = *agent;
    factory_ = std::make_shared<runtime::AsyncMutex<notification::NotificationFactory>>(database_);
    checker_.emplace(
        agent_, database_, factory_,
        [this]() -> core::Result<void> {
          ++events_;
          return {};
        },
        [this] { return now_; });
    // This comes after the pool has connected, because with create_if_missing off the file must
    // already exist.
    auto c = database::sql::Connection::open({.filename = dir_ / "data.db", .create_if_missing = false});
    ASSERT_TRUE(c);
    db_ = std::move(*c);
  }

  // A stored item with its digital variation (as a deep link stores it), registered in the library.
  void store(int64_t id) {
    // The shop, category and tag rows are shared between items, so they are ignored when already
    // present. The publication time, 09:00 at +09:00, is the same instant as the 00:00Z in
    // answer().
    exec(fmt::format(
        "INSERT OR IGNORE INTO shops (subdomain, name) VALUES ('shop', 'Shop');"
        "INSERT OR IGNORE INTO parent_categories (id, name) VALUES (1, 'Parent');"
        "INSERT OR IGNORE INTO sub_categories (id, name, parent_category_id) VALUES (5, 'Sub', 1);"
        "INSERT INTO zindo_items (id, name, shop_subdomain, thumbnail_url, sub_category, description, adult, "
        "published_at) VALUES ({0}, 'Item', 'shop', NULL, 5, 'd', 0, '2024-01-01T09:00:00+09:00');"
        "INSERT OR IGNORE INTO zindo_tags (name) VALUES ('t');"
        "INSERT INTO zindo_item_tag_relations (zindo_item_id, tag) VALUES ({0}, 't');"
        "INSERT INTO zindo_item_variations (id, zindo_item_id, variation_name) VALUES ({1}, {0}, 'V');",
        id, id * 10));
  }
  void exec(const std::string& sql) {
    // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs on.
    auto r = db_.execute(sql);
    ASSERT_TRUE(r) << r.error();
  }
  // The result is dereferenced unchecked, here and in text(), so the query must return a row with
  // a value in its first column.
  int64_t count(const std::string& sql) { return *db_.fetch_one(sql)->get<int64_t>(0); }
  std::string text(const std::string& sql) { return *db_.fetch_one(sql)->get<std::string>(0); }
  core::Result<void> check() { return runtime::block_on(runtime_, checker_->check()); }
  std::string path(int64_t id) { return "/plimo/items/" + std::to_string(id); }

  // Members are built in the order of declaration, so the zone has to stand before now_, whose
  // initial value is converted to local time.
  testing_support::TzScope tz_{"JST-9"};
  database::testing::TempDir dir_;
  runtime::Runtime runtime_{runtime::RuntimeOptions{.workers = 2, .blocking_threads = 2}};
  DatabaseHandle database_;
  std::shared_ptr<agent::ZindoInformationAgent> agent_;
  notification::NotificationFactoryHandle factory_;
  std::optional<update_checker::ZindoItemUpdateChecker> checker_;
  database::sql::Connection db_;
  core::DateTime now_ = core::to_local(kT0);
  int events_ = 0;
};

TEST_F(Checker, RefreshesOldestFirstAndNotifiesOnlyNewFilesOfStoredVariations) {
  const std::size_t before = server().request_count();
  EXPECT_TRUE(check());  // empty library: nothing at all
  EXPECT_EQ(server().request_count(), before);

  store(501);
  server().on(path(501), {.body = answer(501, "Item", file("a.zip", kT0 - 100), file("p.zip", kT0 - 100))});
  ASSERT_TRUE(check());  // first refresh: history written, nothing notified
  EXPECT_EQ(server().request_count(path(501)), 1u);
  EXPECT_EQ(text("SELECT last_updated_at FROM zindo_item_update_history WHERE zindo_item_id = 501"),
            "2024-01-01T09:00:00+09:00");
  EXPECT_EQ(count("SELECT COUNT(*) FROM notifications"), 0);

  // Under six hours: only the selection runs.
  now_ = core::to_local(kT0 + 21599);
  ASSERT_TRUE(check());
  EXPECT_EQ(server().request_count(path(501)), 1u);

  // Exactly six hours: refreshed; a file created at the previous refresh is not new, one a
  // microsecond later is; the physical variation's new file is not stored, so no row for it.
  now_ = core::to_local(kT0 + 21600);
  const std::string files =
      file("a.zip", kT0) + ", " +
      R"({"name": "b.zip", "created_at": "2024-01-01T00:00:00.000001Z", "updated_at": "2024-01-01T00:00:00Z"})";
  server().on(path(501), {.body = answer(501, "Item", files, file("q.zip", kT0 + 5))});
  ASSERT_TRUE(check());
  EXPECT_EQ(server().request_count(path(501)), 2u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM notifications"), 1);
  // 5010 is the digital variation of item 501, and the list names b.zip alone, although a.zip was
  // in the same answer.
  EXPECT_EQ(text("SELECT content FROM notifications"),
            R"({"type":"latestDownloadableAvailable","data":[5010,["b.zip"]]})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM notifications WHERE title IS NULL AND read = 0"), 1);
  // This is the fourth pass, and the count is still one: passes that register no notification send
  // no event.
  EXPECT_EQ(events_, 1);
}

TEST_F(Checker, AFailedNotificationKeepsTheHistoryUnwrittenAndTheItemIsRetriedLater) {
  store(601);
  exec("INSERT INTO zindo_item_update_history (zindo_item_id, last_updated_at) VALUES (601, '2023-12-31T00:00:00Z')");
  // new.zip is dated ten seconds before kT0, which is 23:59:50 on 2023-12-31 and so later than the
  // recorded refresh; it counts as new.
  server().on(path(601), {.body = answer(601, "Item", file("new.zip", kT0 - 10))});
  // The trigger makes SQLite refuse every insert into notifications, so the pass fails after the
  // item has been fetched. The 1811 in the message below is SQLite's extended code for a
  // constraint raised by a trigger.
  exec(
      "CREATE TRIGGER injected_failure BEFORE INSERT ON notifications BEGIN SELECT RAISE(ABORT, 'injected failure'); "
      "END");
  auto failed = check();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(),
            "Failed to register notification: error returned from database: (code: 1811) injected failure");
  // Nothing of the pass stands: the previous refresh time is kept, so the file is reported later.
  EXPECT_EQ(text("SELECT last_updated_at FROM zindo_item_update_history WHERE zindo_item_id = 601"),
            "2023-12-31T00:00:00Z");
  EXPECT_EQ(events_, 0);
  ASSERT_EQ(checker_->retry_after().count(601), 1u);

  exec("DROP TRIGGER injected_failure");
  ASSERT_TRUE(check());  // excluded for an hour: nothing selected
  // The single request is that of the failed pass. By its history the item is long due, so only
  // the entry in retry_after holds it back.
  EXPECT_EQ(server().request_count(path(601)), 1u);
  // Exactly 3600 seconds after the failure the exclusion has ended, and the file missed before is
  // now reported.
  now_ = core::to_local(kT0 + 3600);
  ASSERT_TRUE(check());
  EXPECT_EQ(server().request_count(path(601)), 2u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM notifications"), 1);
  EXPECT_EQ(events_, 1);
}

TEST_F(Checker, OverriddenNamesAreNoChangeAndRealChangesAreWritten) {
  store(701);
  exec("INSERT INTO overwritten_zindo_items (zindo_item_id, name) VALUES (701, 'Mine')");
  server().on(path(701), {.body = answer(701, "Item", "")});
  auto& log = testing_support::capture_logs();
  auto same = runtime::block_on(runtime_, agent_->update_item(701));
  ASSERT_TRUE(same) << same.error();
  std::string lines;
  for (const auto& r : log.take()) lines += r.target + ": " + r.message + "\n";
  // The answer is compared with the stored name 'Item' and not with the override 'Mine'.
  EXPECT_NE(lines.find("zindo::agent: ZINDO item is already up to date: 701"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("ZindoItem diff"), std::string::npos) << lines;

  // The clock has not moved since the first update, yet the new name arrives, so update_item asks
  // the server again. The new name goes to the item's own row and leaves the override as it was.
  server().on(path(701), {.body = answer(701, "Renamed", "")});
  auto changed = runtime::block_on(runtime_, agent_->update_item(701));
  ASSERT_TRUE(changed);
  EXPECT_EQ(text("SELECT name FROM zindo_items WHERE id = 701"), "Renamed");
  EXPECT_EQ(text("SELECT name FROM overwritten_zindo_items WHERE zindo_item_id = 701"), "Mine");

  server().on(path(702), {.body = ""});
  EXPECT_EQ(runtime::block_on(runtime_, agent_->update_item(702)).error(),
            "Failed to get item: Zindo item is private or deleted: 702");
  // 703 has a valid answer but no stored row: updating does not insert an unknown item, it fails.
  server().on(path(703), {.body = answer(703, "Item", "")});
  EXPECT_EQ(runtime::block_on(runtime_, agent_->update_item(703)).error(),
            "ZINDO item does not found in database: 703");
}

}  // namespace
}  // namespace zindo

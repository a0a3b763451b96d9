#include <gtest/gtest.h>
#include <sqlite3.h>

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "app/update_checker.h"
#include "database/notification/factory.h"
#include "testing/zindo_agent_fixture.h"

namespace app::update_checker {
namespace {

using testing_support::answer;
using testing_support::file;
using testing_support::kT0;
constexpr auto& server = testing_support::shared_https_server;

class Checker : public testing_support::ZindoAgentFixture {
 protected:
  void SetUp() override {
    ZindoAgentFixture::SetUp();
    if (HasFatalFailure()) return;
    factory_ = std::make_shared<runtime::AsyncMutex<database::notification::NotificationFactory>>(database_);
    checker_.emplace(
        agent_, database_, factory_,
        [this]() -> core::Result<void> {
          ++events_;
          return {};
        },
        [this] { return now_; });
  }

  core::Result<void> check() { return runtime::block_on(runtime_, checker_->check()); }

  database::notification::NotificationFactoryHandle factory_;
  std::optional<ZindoItemUpdateChecker> checker_;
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
  EXPECT_EQ(text("SELECT content FROM notifications"),
            R"({"type":"latestDownloadableAvailable","data":[5010,["b.zip"]]})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM notifications WHERE title IS NULL AND read = 0"), 1);
  EXPECT_EQ(events_, 1);
}

TEST_F(Checker, AFailedNotificationKeepsTheHistoryUnwrittenAndTheItemIsRetriedLater) {
  store(601);
  exec("INSERT INTO zindo_item_update_history (zindo_item_id, last_updated_at) VALUES (601, '2023-12-31T00:00:00Z')");
  server().on(path(601), {.body = answer(601, "Item", file("new.zip", kT0 - 10))});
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
  EXPECT_EQ(server().request_count(path(601)), 1u);
  now_ = core::to_local(kT0 + 3600);
  ASSERT_TRUE(check());
  EXPECT_EQ(server().request_count(path(601)), 2u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM notifications"), 1);
  EXPECT_EQ(events_, 1);
}

// An idle pass does not run the selection again while nothing was written: neither the checker's
// own writes, another connection's, nor another process's go unseen.
TEST_F(Checker, AnIdlePassSelectsAgainOnlyAfterAWrite) {
  // The selections the pool's connection runs; the count outlives the test, as the connection's
  // trace may (the pool closes after the test's body).
  static int selections;
  selections = 0;
  runtime::block_on(runtime_, [&]() -> boost::asio::awaitable<void> {
    auto pool = co_await database_->lock();
    auto connection = co_await pool->acquire();
    EXPECT_TRUE(connection);
    if (!connection) co_return;
    sqlite3_trace_v2(
        connection->get().handle(), SQLITE_TRACE_STMT,
        [](unsigned, void* count, void*, void* sql) {
          if (std::string_view(static_cast<const char*>(sql)).find("LEFT JOIN zindo_item_update_history") !=
              std::string_view::npos)
            ++*static_cast<int*>(count);
          return 0;
        },
        &selections);
  }());

  store(701);
  exec(
      "INSERT INTO zindo_item_update_history (zindo_item_id, last_updated_at) VALUES (701, "
      "'2024-01-01T09:00:00+09:00')");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(check());
  EXPECT_EQ(selections, 1);
  EXPECT_EQ(server().request_count(path(701)), 0u);

  // Another connection of this process stores an item: it is selected and refreshed, and the
  // checker's own history write is seen by the pass after.
  store(702);
  server().on(path(702), {.body = answer(702, "Item", file("a.zip", kT0 - 100))});
  ASSERT_TRUE(check());
  EXPECT_EQ(server().request_count(path(702)), 1u);
  ASSERT_TRUE(check());
  ASSERT_TRUE(check());
  EXPECT_EQ(selections, 3);
  EXPECT_EQ(server().request_count(path(702)), 1u);

  // Another process (a connection this process does not count) makes 701 due.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open_v2((dir_ / "data.db").c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(other,
                         "UPDATE zindo_item_update_history SET last_updated_at = '2023-12-31T00:00:00+09:00' "
                         "WHERE zindo_item_id = 701",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(other);
  server().on(path(701), {.body = answer(701, "Item", file("a.zip", kT0 - 100))});
  ASSERT_TRUE(check());
  EXPECT_EQ(selections, 4);
  EXPECT_EQ(server().request_count(path(701)), 1u);
}

}  // namespace
}  // namespace app::update_checker

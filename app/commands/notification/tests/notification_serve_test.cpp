// The notification commands over IPC, on the real program in serve mode: the 30-day window, the
// clean-up of read rows that aged out, unreadable rows, and marking read.
#include <gtest/gtest.h>

#include <string>

#include "app/commands/tests/serve_fixture.h"

namespace app::commands::testing {
namespace {

constexpr const char* kCommon = "database::notification::common";

class Notifications : public ServeTest {
 protected:
  // A row created `age` seconds ago (negative: in the future).
  void add(int id, long age, bool read, const std::string& text = "") {
    const std::string content = R"({"type":"raw","data":")" + (text.empty() ? "n" + std::to_string(id) : text) + "\"}";
    exec("INSERT INTO notifications (id, title, content, read, created_at) VALUES (" + std::to_string(id) +
         ", NULL, '" + content + "', " + (read ? "1" : "0") + ", STRFTIME('%Y-%m-%dT%H:%M:%SZ', 'now', '" +
         std::to_string(-age) + " seconds'))");
  }
  std::string listed_ids() {
    auto got = answer("get_notifications");
    EXPECT_EQ(got["status"], "ok") << got.dump();
    std::string out;
    for (const auto& n : got["data"]) out += std::to_string(n["id"].get<long>()) + (n["read"].get<bool>() ? "r " : " ");
    return out;
  }
  std::string stored_ids() {
    std::string out;
    auto rows = db_.fetch_all("SELECT id FROM notifications ORDER BY id");
    for (const auto& row : *rows) out += std::to_string(*row.get<int64_t>(0)) + " ";
    return out;
  }
};

constexpr long kDay = 86'400;

TEST_F(Notifications, AnEmptyTableListsNothing) {
  EXPECT_EQ(call("get_notifications"), ok("[]"));
  EXPECT_EQ(program_->stderr_text().find("outdated notifications"), std::string::npos);
}

TEST_F(Notifications, ListsTheLast30DaysByIdAndDropsReadRowsThatAgedOut) {
  add(1, 40 * kDay, true);       // read and outdated: deleted
  add(2, 35 * kDay, false);      // unread and outdated: kept, not listed
  add(3, 2 * kDay, true);        // read, current, but below the outdated id 4: deleted
  add(4, 31 * kDay, true);       // read and outdated: deleted
  add(5, 30 * kDay - 5, false);  // just inside the window
  add(6, 30 * kDay + 5, false);  // just outside
  add(7, -kDay, false);          // dated in the future: listed
  add(8, 10 * kDay, true);       // an older date under a higher id still comes first
  EXPECT_EQ(listed_ids(), "8r 7 5 3r ");
  EXPECT_EQ(stored_ids(), "2 5 6 7 8 ");
  EXPECT_EQ(listed_ids(), "8r 7 5 ");

  // Marking every row read lets the next listing remove the outdated ones.
  EXPECT_EQ(call("mark_all_notifications_as_read"), ok("null"));
  EXPECT_EQ(listed_ids(), "8r 7r 5r ");
  EXPECT_EQ(stored_ids(), "7 8 ");
}

TEST_F(Notifications, TheRecordCarriesItsContentAndLocalTime) {
  exec(
      R"(INSERT INTO notifications (id, title, content, read, created_at) VALUES (1, 'T', '{"type":"latestDownloadableAvailable","data":[9,["a.zip"]]}', 0, '2099-01-02T03:04:05Z'))");
  EXPECT_EQ(
      call("get_notifications"),
      ok(R"([{"id":1,"title":"T","content":{"type":"latestDownloadableAvailable","data":[9,["a.zip"]]},"read":false,"createdAt":"2099-01-02T12:04:05+09:00"}])"));
}

TEST_F(Notifications, AnUnreadableRowCostsOnlyItself) {
  add(1, kDay, false);
  exec(
      R"(INSERT INTO notifications (id, content, created_at) VALUES (2, '{"type":"raw","data":"x"}', '2025-01-02 03:04:05'))");
  exec(R"(INSERT INTO notifications (id, content) VALUES (3, '{"type":"nope"}'))");
  EXPECT_EQ(listed_ids(), "1 ");
  EXPECT_TRUE(logged(kCommon, "Failed to parse created_at: premature end of input ( raw: 2025-01-02 03:04:05)"));
  EXPECT_TRUE(logged_starting(kCommon, "Failed to deserialize notification content: "));
  EXPECT_EQ(stored_ids(), "1 2 3 ");
}

TEST_F(Notifications, MarkingOneRowRead) {
  add(1, kDay, false);
  add(2, kDay, false);
  EXPECT_EQ(call("mark_notification_as_read", {{"notificationId", 2}}), ok("null"));
  EXPECT_EQ(call("mark_notification_as_read", {{"notificationId", 99}}), ok("null"));
  EXPECT_EQ(listed_ids(), "2r 1 ");
  auto bad = answer("mark_notification_as_read", {{"notificationId", 1.5}});
  EXPECT_EQ(bad["status"], "error");
}

TEST_F(Notifications, DatabaseFailuresAreAnsweredAndLogged) {
  fail_writes("BEFORE UPDATE ON notifications");
  add(1, kDay, false);
  EXPECT_EQ(call("mark_notification_as_read", {{"notificationId", 1}}),
            error(std::string("Failed to mark as read: ") + kInjected));
  EXPECT_TRUE(logged("quorvel_client_lib::commands::notification::read",
                     std::string("Failed to mark notification as read: Failed to mark as read: ") + kInjected +
                         " ( notification_id: 1)"));
  EXPECT_EQ(call("mark_all_notifications_as_read"), error(std::string("Failed to mark as read all: ") + kInjected));
  EXPECT_TRUE(
      logged("quorvel_client_lib::commands::notification::read",
             std::string("Failed to mark all notifications as read: Failed to mark as read all: ") + kInjected));
  stop_failing();

  // A failed clean-up is logged and the listing still answers.
  add(2, 40 * kDay, true);
  fail_writes("BEFORE DELETE ON notifications");
  EXPECT_EQ(listed_ids(), "1 ");
  EXPECT_TRUE(
      logged(kCommon, std::string("Failed to delete notifications: Failed to delete notifications: ") + kInjected));
  stop_failing();

  exec("ALTER TABLE notifications RENAME TO notifications_gone");
  const std::string cause =
      "Failed to get notifications: error returned from database: (code: 1) no such table: notifications";
  EXPECT_EQ(call("get_notifications"), error(cause));
  EXPECT_TRUE(logged("quorvel_client_lib::commands::notification::get", "Failed to get notifications: " + cause));
  exec("ALTER TABLE notifications_gone RENAME TO notifications");
}

}  // namespace
}  // namespace app::commands::testing

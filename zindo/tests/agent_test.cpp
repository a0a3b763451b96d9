/*
 * Checks when the agent writes a fetched item to the database and when it leaves it alone. Each
 * case seeds rows through the fixture, scripts the server's answer for the item's path and runs
 * update_item to completion; log lines, table contents and exact error texts then show which way
 * it went.
 */
#include <gtest/gtest.h>

#include <string>

#include "testing/capture_logger.h"
#include "testing/zindo_agent_fixture.h"

namespace zindo::agent {
namespace {

using testing_support::answer;
constexpr auto& server = testing_support::shared_https_server;

using Agent = testing_support::ZindoAgentFixture;

TEST_F(Agent, OverriddenNamesAreNoChangeAndRealChangesAreWritten) {
  store(701);
  exec("INSERT INTO overwritten_zindo_items (zindo_item_id, name) VALUES (701, 'Mine')");
  server().on(path(701), {.body = answer(701, "Item", "")});
  auto& log = testing_support::capture_logs();
  auto same = runtime::block_on(runtime_, agent_->update_item(701));
  ASSERT_TRUE(same) << same.error();
  std::string lines;
  for (const auto& r : log.take()) lines += r.target + ": " + r.message + "\n";
  EXPECT_NE(lines.find("zindo::agent: ZINDO item is already up to date: 701"), std::string::npos) << lines;
  // The override says 'Mine' while the answer says "Item", so a diff line here would mean that the
  // override had been taken for a change.
  EXPECT_EQ(lines.find("ZindoItem diff"), std::string::npos) << lines;

  server().on(path(701), {.body = answer(701, "Renamed", "")});
  auto changed = runtime::block_on(runtime_, agent_->update_item(701));
  ASSERT_TRUE(changed);
  EXPECT_EQ(text("SELECT name FROM zindo_items WHERE id = 701"), "Renamed");
  EXPECT_EQ(text("SELECT name FROM overwritten_zindo_items WHERE zindo_item_id = 701"), "Mine");

  // Neither 702 nor 703 is stored; the empty body of 702 is reported before its missing row.
  server().on(path(702), {.body = ""});
  EXPECT_EQ(runtime::block_on(runtime_, agent_->update_item(702)).error(),
            "Failed to get item: Zindo item is private or deleted: 702");
  server().on(path(703), {.body = answer(703, "Item", "")});
  EXPECT_EQ(runtime::block_on(runtime_, agent_->update_item(703)).error(),
            "ZINDO item does not found in database: 703");
}

}  // namespace
}  // namespace zindo::agent

// The terms-of-service agreement over IPC, on the real program in serve mode.
#include <gtest/gtest.h>

#include "app/commands/tests/serve_fixture.h"

namespace app::commands::testing {
namespace {

class TermsOfService : public ServeTest {};

TEST_F(TermsOfService, AgreeingOnceIsEnoughAndTwiceFails) {
  EXPECT_EQ(call("is_required_to_agree_latest_tos"), ok("true"));
  EXPECT_EQ(call("agree_latest_tos"), ok("null"));
  EXPECT_EQ(call("is_required_to_agree_latest_tos"), ok("false"));
  // 1555 is SQLite's extended code for a primary key violation: the second agreement tries to
  // insert version 1 again.
  EXPECT_EQ(call("agree_latest_tos"),
            error("Failed to agree latest tos: error returned from database: (code: 1555) UNIQUE constraint failed: "
                  "tos_agreements.version"));
  // Counted over the test's own connection: the refused insert left the first row alone.
  EXPECT_EQ(*db_.fetch_one("SELECT COUNT(*) FROM tos_agreements")->get<int64_t>(0), 1);
  EXPECT_EQ(call("is_required_to_agree_latest_tos"), ok("false"));
}

TEST_F(TermsOfService, OnlyTheHighestAgreedVersionCounts) {
  // A row exists now, but 0 is below the required 1, so agreement is still needed.
  exec("INSERT INTO tos_agreements (version) VALUES (0)");
  EXPECT_EQ(call("is_required_to_agree_latest_tos"), ok("true"));
  // The 0 row stays beside the 2, so the answer must come from the maximum and accept a version
  // above the required one.
  exec("INSERT INTO tos_agreements (version) VALUES (2)");
  EXPECT_EQ(call("is_required_to_agree_latest_tos"), ok("false"));
}

TEST_F(TermsOfService, AFailedReadIsAnswered) {
  // SQLite triggers do not fire on reads, so fail_writes cannot help here; hiding the table makes
  // the SELECT fail instead.
  exec("ALTER TABLE tos_agreements RENAME TO gone");
  EXPECT_EQ(call("is_required_to_agree_latest_tos"),
            error("Failed to get agreed tos version: error returned from database: (code: 1) no such table: "
                  "tos_agreements"));
  exec("ALTER TABLE gone RENAME TO tos_agreements");
}

}  // namespace
}  // namespace app::commands::testing

/*
 * Drives the importer commands through a running program and compares the JSON it answers, from
 * the empty starting state to the switch that skips downloads.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/commands/tests/serve_fixture.h"

namespace app::commands::testing {
namespace {

class ImporterCommands : public ServeTest {};

TEST_F(ImporterCommands, NothingImportedYetAndDownloadsEnabled) {
  EXPECT_EQ(call("get_importing_items"), ok("[]"));
  EXPECT_EQ(call("get_imported_items_from_download_manager"), ok("[]"));
  // Asked twice because reading the list must not change the answer.
  EXPECT_EQ(call("get_imported_items_from_download_manager"), ok("[]"));
  EXPECT_EQ(call("get_skip_file_download_state"), ok("false"));
}

TEST_F(ImporterCommands, SkipSwitchTakesOnlyABooleanAndIsNotKept) {
  EXPECT_EQ(call("set_skip_file_download_state", {{"skipFileDownload", true}}), ok("null"));
  EXPECT_EQ(call("get_skip_file_download_state"), ok("true"));
  // Sending true again must leave it true: the command sets the switch and does not flip it.
  EXPECT_EQ(call("set_skip_file_download_state", {{"skipFileDownload", true}}), ok("null"));
  EXPECT_EQ(call("get_skip_file_download_state"), ok("true"));

  // The argument is missing, null, a string and a number in turn. The switch is on at this point,
  // so a loose reading of "false" or 0 as a boolean would turn it off and show in the last check.
  for (const auto& args : {nlohmann::json::object(), nlohmann::json{{"skipFileDownload", nullptr}},
                           nlohmann::json{{"skipFileDownload", "false"}}, nlohmann::json{{"skipFileDownload", 0}}}) {
    SCOPED_TRACE(args.dump());
    auto refused = answer("set_skip_file_download_state", args);
    EXPECT_EQ(refused["status"], "error");
    const std::string text = refused["error"].get<std::string>();
    EXPECT_NE(text.find("skipFileDownload"), std::string::npos) << text;
    EXPECT_NE(text.find("set_skip_file_download_state"), std::string::npos) << text;
    EXPECT_EQ(call("get_skip_file_download_state"), ok("true"));
  }

  // A new run starts with downloads enabled.
  ASSERT_EQ(program_->stop(), 0);
  std::string failure;
  // The same home folder is used again, so a switch saved there would come back as true.
  program_ = testing_support::ServeProcess::start(home_, {}, &failure);
  ASSERT_TRUE(program_) << failure;
  EXPECT_EQ(call("get_skip_file_download_state"), ok("false"));
}

}  // namespace
}  // namespace app::commands::testing

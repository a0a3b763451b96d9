#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "testing/serve_harness.h"

namespace {
using testing_support::ServeProcess;
using testing_support::TempHome;

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(ServeMode, StartsHeadlessAndAnswersTaskCommands) {
  TempHome home;
  std::string failure;
  auto program = ServeProcess::start(home, {}, &failure);
  ASSERT_TRUE(program) << failure;
  EXPECT_TRUE(program->url_line().starts_with("Quorvel serving at http://127.0.0.1:"));
  EXPECT_NE(program->url_line().find("/?token="), std::string::npos);

  EXPECT_EQ(program->call("get_task_status", {{"id", 7}}), (nlohmann::json{{"status", "error"}, {"error", "Task not found: 7"}}));
  EXPECT_EQ(program->call("no_such_command"),
            (nlohmann::json{{"status", "error"}, {"error", "Command no_such_command not found"}}));
  EXPECT_EQ(program->call("get_task_status", {{"id", 1.5}})["error"],
            "invalid args `id` for command `get_task_status`: invalid type: floating point `1.5`, expected i64");

  auto malformed = program->request("POST", "/ipc/get_task_status", "{\"id\":", {{"Content-Type", "application/json"}});
  EXPECT_EQ(malformed.status, 200u);
  EXPECT_NE(malformed.body.find("invalid JSON in request body"), std::string::npos);
  EXPECT_EQ(program->request("POST", "/ipc/get_task_status", "{}", {}, /*with_token=*/false).status, 401u);

  EXPECT_EQ(program->stop(), 0);

  // The set-up logged into this run's file under the program's folder.
  const auto logs = home.app_dir() / "logs";
  ASSERT_TRUE(std::filesystem::exists(logs));
  std::string log_text;
  for (const auto& entry : std::filesystem::directory_iterator(logs)) log_text += read_all(entry.path());
  const auto logging_at = log_text.find("[ INFO] logging::worker: logging to file ");
  const auto path_at = log_text.find("[ INFO] quorvel_client_lib: Database path: " + (home.app_dir() / "data.db").string());
  const auto ready_at = log_text.find("[ INFO] quorvel_client_lib: Successfully initialized database");
  ASSERT_NE(logging_at, std::string::npos) << log_text;
  ASSERT_NE(path_at, std::string::npos) << log_text;
  ASSERT_NE(ready_at, std::string::npos) << log_text;
  EXPECT_LT(logging_at, path_at);
  EXPECT_LT(path_at, ready_at);
  EXPECT_TRUE(std::filesystem::exists(home.app_dir() / "data.db"));
}

TEST(ServeMode, ADatabaseThatCannotBeOpenedStopsTheStart) {
  TempHome home;
  std::filesystem::create_directories(home.app_dir() / "data.db");  // a folder where the file belongs
  std::string failure;
  auto program = ServeProcess::start(home, {}, &failure);
  EXPECT_FALSE(program);
  EXPECT_NE(failure.find("Failed to get database pool: "), std::string::npos) << failure;
}

TEST(ServeMode, RefusesAnAddressOffTheLoopback) {
  TempHome home;
  std::string failure;
  auto program = ServeProcess::start(home, {"--serve", "0.0.0.0:0"}, &failure);
  EXPECT_FALSE(program);
  EXPECT_NE(failure.find("loopback"), std::string::npos) << failure;
}

}  // namespace

#pragma once
// The real program in serve mode on a temporary home, with a second connection to its data.db for
// seeding rows the commands cannot make, and a wait for the program's log lines.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "database/sql/connection.h"
#include "testing/serve_harness.h"

namespace app::commands::testing {

class ServeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program inherits TZ: stamps are answered in a fixed local zone.
    setenv("TZ", "JST-9", 1);
    std::string failure;
    program_ = testing_support::ServeProcess::start(home_, {}, &failure);
    ASSERT_TRUE(program_) << failure;
    auto c = ::database::sql::Connection::open({.filename = home_.app_dir() / "data.db", .create_if_missing = false});
    ASSERT_TRUE(c) << c.error();
    db_ = std::move(*c);
  }
  void TearDown() override {
    db_.close();
    if (program_) {
      EXPECT_EQ(program_->stop(), 0) << program_->stderr_text();
    }
  }

  // The answer's body exactly as sent: {"status":"ok","data":...} or {"status":"error","error":...}.
  std::string call(std::string_view command, const nlohmann::json& args = nlohmann::json::object()) {
    return program_
        ->request("POST", "/ipc/" + std::string(command), args.dump(), {{"Content-Type", "application/json"}})
        .body;
  }
  // Parsed with the keys kept in their order.
  nlohmann::ordered_json answer(std::string_view command, const nlohmann::json& args = nlohmann::json::object()) {
    return nlohmann::ordered_json::parse(call(command, args));
  }
  static std::string ok(std::string_view data) { return "{\"status\":\"ok\",\"data\":" + std::string(data) + "}"; }
  static std::string error(std::string_view text) {
    return "{\"status\":\"error\",\"error\":" + nlohmann::json(text).dump() + "}";
  }

  void exec(const std::string& sql) {
    auto r = db_.execute(sql);
    if (!r) throw std::runtime_error(r.error());
  }
  // With the schema's triggers, CHECK constraints and foreign keys out of the way, for rows the
  // program itself never writes.
  void exec_unchecked(const std::string& sql) {
    sqlite3_db_config(db_.handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    exec("PRAGMA foreign_keys = OFF; PRAGMA ignore_check_constraints = ON");
    auto r = db_.execute(sql);
    exec("PRAGMA foreign_keys = ON; PRAGMA ignore_check_constraints = OFF");
    sqlite3_db_config(db_.handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 1, nullptr);
    if (!r) throw std::runtime_error(r.error());
  }
  // A trigger that makes the program's next write of this kind fail ("BEFORE INSERT ON lists").
  void fail_writes(const std::string& event) {
    exec("DROP TRIGGER IF EXISTS injected_failure");
    exec("CREATE TRIGGER injected_failure " + event + " BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
  }
  void stop_failing() { exec("DROP TRIGGER IF EXISTS injected_failure"); }

  // True once an error line "<target>: <message>" is in the program's log; the logger writes on a
  // thread of its own, so the line may trail the answer.
  // A line whose text begins so (long values in log lines are cut, so their end is not known).
  bool logged_starting(std::string_view target, std::string_view start) {
    const std::string line = "[ERROR] " + std::string(target) + ": " + std::string(start);
    return testing_support::wait_until([&] { return program_->stderr_text().find(line) != std::string::npos; },
                                       testing_support::kHangBudget, std::chrono::milliseconds(50));
  }

  bool logged(std::string_view target, std::string_view message) {
    const std::string line = "[ERROR] " + std::string(target) + ": " + std::string(message) + "\n";
    return testing_support::wait_until([&] { return program_->stderr_text().find(line) != std::string::npos; },
                                       testing_support::kHangBudget, std::chrono::milliseconds(50));
  }
  // Every error line of the log so far, but the background update checker's (it refreshes any
  // marketplace item a test stores, against an item API that the harness keeps unreachable) and
  // the failed start-up update check's.
  std::string error_lines() {
    std::string out;
    const std::string text = program_->stderr_text();
    size_t at = 0;
    while ((at = text.find("[ERROR] ", at)) != std::string::npos) {
      const size_t end = text.find('\n', at);
      const std::string line = text.substr(at, end - at);
      // The start-up update check fails too: the harness keeps the update host unreachable.
      if (!line.starts_with("[ERROR] zindo::update_checker: ") &&
          !line.starts_with("[ERROR] quorvel_client_lib: Failed to check for update: "))
        out += line + "\n";
      at = end;
    }
    return out;
  }

  testing_support::TempHome home_;
  std::unique_ptr<testing_support::ServeProcess> program_;
  ::database::sql::Connection db_;
};

inline constexpr const char* kInjected = "error returned from database: (code: 1811) injected failure";
inline constexpr const char* kNoRow = "no rows returned by a query that expected to return at least one row";

}  // namespace app::commands::testing

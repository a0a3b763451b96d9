// The preference commands over IPC, on the real program in serve mode.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/commands/tests/serve_fixture.h"
#include "database/path_blob.h"

namespace app::commands::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTarget = "quorvel_client_lib::commands::preference::common";
// Expected both as the error the caller receives and as the text of the log entry.
constexpr const char* kRefused = "Item directory path cannot be changed via set_preference command.";

class PreferenceCommands : public ServeTest {
 protected:
  // The item directory a profile reports while no preference row is stored, so a test can submit
  // it as the unchanged path.
  std::string items() const { return (home_.data_home() / "Quorvel").string(); }
  // Answers are compared as dumped text, so the keys must keep this order; a plain json object
  // would sort them and put item_directory_path first.
  static nlohmann::ordered_json preference(std::string theme, std::string language, std::string path) {
    return {{"theme", theme}, {"language", language}, {"item_directory_path", path}};
  }
  // Reads the table through the test's own connection, one line per row, so a leftover or
  // duplicate row shows up as well as a wrong value. An empty table gives an empty string.
  std::string stored_rows() {
    std::string out;
    auto rows = db_.fetch_all("SELECT theme, language, item_directory_path FROM preferences");
    for (const auto& row : *rows)
      out += *row.get<std::string>(0) + " " + *row.get<std::string>(1) + " " +
             ::database::preference::path_from_blob(*row.get<::database::sql::Bytes>(2)).string() + "\n";
    return out;
  }
  // The old process must exit with 0 before the next one starts on the same home, so what the new
  // one answers can only come from what was stored.
  void restart() {
    ASSERT_EQ(program_->stop(), 0) << program_->stderr_text();
    std::string failure;
    program_ = testing_support::ServeProcess::start(home_, {}, &failure);
    ASSERT_TRUE(program_) << failure;
  }
  // A failure at COMMIT itself: a deferred foreign key that the preference write breaks.
  void fail_commits() {
    exec("CREATE TABLE IF NOT EXISTS injected_parent (id INTEGER PRIMARY KEY)");
    exec(
        "CREATE TABLE IF NOT EXISTS injected_child (x INTEGER REFERENCES injected_parent(id) "
        "DEFERRABLE INITIALLY DEFERRED)");
    // The parent table stays empty, so the 7 refers to nothing. As the constraint is deferred, the
    // insert itself succeeds and the violation surfaces at COMMIT. The trigger is not dropped
    // afterwards, so any write that has to succeed must come before this call.
    exec("CREATE TRIGGER injected_commit AFTER INSERT ON preferences BEGIN INSERT INTO injected_child VALUES (7); END");
  }
};

TEST_F(PreferenceCommands, AFreshProfileAnswersTheDefaultsAndNeedsSetUp) {
  EXPECT_EQ(call("requires_initial_setup"), ok("true"));
  EXPECT_EQ(call("get_preference"), ok(preference("system", "en-US", items()).dump()));
  // Reading the defaults does not store them: the table is still empty after both calls.
  EXPECT_EQ(stored_rows(), "");
}

TEST_F(PreferenceCommands, ANewThemeAndLanguageAreStoredSharedAndLoadedAtTheNextStart) {
  const auto chosen = preference("dark", "ja-JP", items());
  EXPECT_EQ(call("set_preference", {{"preference", chosen}}), ok("null"));
  EXPECT_EQ(call("get_preference"), ok(chosen.dump()));
  EXPECT_EQ(call("requires_initial_setup"), ok("false"));
  EXPECT_EQ(stored_rows(), "dark ja-JP " + items() + "\n");
  // Up to here the answers could come from memory; after the restart they have to be loaded from
  // the database.
  restart();
  EXPECT_EQ(call("get_preference"), ok(chosen.dump()));
  EXPECT_EQ(call("requires_initial_setup"), ok("false"));
}

TEST_F(PreferenceCommands, ThePathIsComparedByComponentsAndKeptAsSubmitted) {
  const std::string base = items();
  // Three spellings with the same components as the path in use. Each accepted one becomes the
  // current path for the next round.
  for (const std::string& same : {base + "/", base + "//", fs::path(base).parent_path().string() + "//./Quorvel"}) {
    SCOPED_TRACE(same);
    const auto submitted = preference("light", "en-US", same);
    EXPECT_EQ(call("set_preference", {{"preference", submitted}}), ok("null"));
    EXPECT_EQ(call("get_preference"), ok(submitted.dump()));
  }
  // Three saves leave a single row, holding the last spelling exactly as submitted.
  EXPECT_EQ(stored_rows(), "light en-US " + fs::path(base).parent_path().string() + "//./Quorvel\n");
}

TEST_F(PreferenceCommands, AnotherPathIsRefusedAndNothingChanges) {
  const std::string base = items();
  const std::string parent = fs::path(base).parent_path().string();
  // Near misses: a different case, a longer name, a child, the parent, a ".." that is not
  // resolved, and the empty path.
  for (const std::string& other :
       {parent + "/quorvel", base + "2", base + "/inner", parent, base + "/..", std::string()}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(call("set_preference", {{"preference", preference("dark", "en-US", other)}}), error(kRefused));
  }
  EXPECT_TRUE(logged(kTarget, kRefused));
  EXPECT_EQ(call("get_preference"), ok(preference("system", "en-US", base).dump()));
  // Set-up is still required, which shows that no refused call stored a row.
  EXPECT_EQ(call("requires_initial_setup"), ok("true"));
}

TEST_F(PreferenceCommands, AFailedWriteLeavesTheStoredAndSharedRecord) {
  const auto first = preference("light", "en-US", items());
  ASSERT_EQ(call("set_preference", {{"preference", first}}), ok("null"));

  // This trigger fails the INSERT statement, before any commit is tried, so the error carries the
  // prefix of the write step.
  fail_writes("BEFORE INSERT ON preferences");
  EXPECT_EQ(call("set_preference", {{"preference", preference("dark", "ja-JP", items())}}),
            error(std::string("Failed to set preference: ") + kInjected));
  stop_failing();

  fail_commits();
  const std::string fk = "error returned from database: (code: 787) FOREIGN KEY constraint failed";
  // A failed commit reaches the caller as the bare database error; only the log entry names the
  // step. Code 787 is SQLite's extended code for a foreign key violation.
  EXPECT_EQ(call("set_preference", {{"preference", preference("dark", "ja-JP", items())}}), error(fk));
  EXPECT_TRUE(logged(kTarget, "Failed to commit transaction: " + fk));

  // Both failures came after the first save, so the shared record and the row must still hold
  // light and en-US, with no part of the dark, ja-JP attempts.
  EXPECT_EQ(call("get_preference"), ok(first.dump()));
  EXPECT_EQ(stored_rows(), "light en-US " + items() + "\n");
}

TEST_F(PreferenceCommands, AFailedCountIsLoggedWithItsPhraseTwice) {
  // With the table renamed, the count query itself fails, which must be reported as an error and
  // not taken for an empty table.
  exec("ALTER TABLE preferences RENAME TO preferences_gone");
  const std::string cause =
      "Failed to count records: error returned from database: (code: 1) no such table: preferences";
  EXPECT_EQ(call("requires_initial_setup"), error(cause));
  // The cause already begins with the phrase and the log puts it in front once more, so the entry
  // reads "Failed to count records: Failed to count records: ...".
  EXPECT_TRUE(logged(kTarget, "Failed to count records: " + cause));
  exec("ALTER TABLE preferences_gone RENAME TO preferences");
}

TEST_F(PreferenceCommands, ABadArgumentIsRefusedBeforeTheBody) {
  // The theme is a closed set of names, and "sepia" is not one of them. Only part of the message
  // is checked, so the test does not depend on the rest of its wording.
  auto bad = answer("set_preference", {{"preference", preference("sepia", "en-US", items())}});
  EXPECT_EQ(bad["status"], "error");
  EXPECT_NE(bad["error"].get<std::string>().find("unknown variant `sepia`"), std::string::npos) << bad.dump();
  EXPECT_EQ(stored_rows(), "");
}

}  // namespace
}  // namespace app::commands::testing

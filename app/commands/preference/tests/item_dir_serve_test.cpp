// Checking a candidate item directory and changing the path without a move, over IPC.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/commands/tests/serve_fixture.h"

namespace app::commands::testing {
namespace {

namespace fs = std::filesystem;

// Starts every test with lib/Items chosen as the item directory through the real command, so the
// checks have a current path to compare with.
class ItemDirectoryCheck : public ServeTest {
 protected:
  void SetUp() override {
    ServeTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so without this test the
    // set-up would carry on without a working program.
    if (HasFatalFailure()) return;
    fs::create_directories(current());
    // Makes the current folder non-empty, which shows that set-up mode accepts a folder with files
    // in it.
    std::ofstream(current() / "kept.txt") << "x";
    ASSERT_EQ(call("change_item_directory_path_without_migration", {{"newItemDirectoryPath", current().string()}}),
              ok("null"));
  }
  fs::path lib() const { return home_.root() / "lib"; }
  fs::path current() const { return lib() / "Items"; }
  // The mode travels with each call, so set-up mode can be checked although SetUp has already used
  // up the real set-up.
  std::string check(const std::string& path, bool setup) {
    return call("is_valid_path_for_new_item_directory", {{"path", path}, {"setupMode", setup}});
  }
};

// The two modes part where set-up skips a test. For Items/sub/deeper, normal mode stops at "inside
// the current folder"; set-up mode goes on and finds that the parent Items/sub does not exist.
TEST_F(ItemDirectoryCheck, AnswersEachCaseInBothModes) {
  fs::create_directories(lib() / "Empty");
  fs::create_directories(lib() / "Hidden");
  // A dot file counts as an entry, since the listing passes over only "." and "..".
  std::ofstream(lib() / "Hidden" / ".keep") << "";
  std::ofstream(lib() / "file.bin") << "f";
  fs::create_symlink(lib() / "gone", lib() / "dangling");
  struct Case {
    std::string path;
    const char* normal;
    const char* setup;
  };
  const std::string c = current().string();
  // In the last row the path is cut at the NUL by system calls, which would see the valid folder
  // Empty; the expected refusal shows that the NUL is caught first.
  for (const Case& k : std::initializer_list<Case>{
           {c, "InvalidPath", "Valid"},
           {c + "/", "InvalidPath", "Valid"},
           {c + "/sub", "InvalidPath", "Valid"},
           {c + "/sub/deeper", "InvalidPath", "UnableToCreateDirectory"},
           {c + "2", "Valid", "Valid"},  // a sibling whose name only begins alike
           {lib().string(), "NotEmpty", "Valid"},
           {"/", "InvalidPath", "InvalidPath"},
           {"//", "InvalidPath", "InvalidPath"},
           {(lib() / "missing").string(), "Valid", "Valid"},
           {(lib() / "missing/too").string(), "UnableToCreateDirectory", "UnableToCreateDirectory"},
           {(lib() / "file.bin").string(), "NotADirectory", "NotADirectory"},
           {(lib() / "file.bin/below").string(), "UnableToCreateDirectory", "UnableToCreateDirectory"},
           {(lib() / "Empty").string(), "Valid", "Valid"},
           {(lib() / "Hidden").string(), "NotEmpty", "Valid"},
           {(lib() / "dangling").string(), "Valid", "Valid"},  // a dangling link counts as missing
           {"", "UnableToCreateDirectory", "UnableToCreateDirectory"},
           {(lib() / "Empty").string() + std::string(1, '\0') + "x", "UnableToCreateDirectory",
            "UnableToCreateDirectory"},
       }) {
    SCOPED_TRACE(k.path);
    // The verdict arrives as a JSON string, hence the added quotes.
    EXPECT_EQ(check(k.path, false), ok("\"" + std::string(k.normal) + "\""));
    EXPECT_EQ(check(k.path, true), ok("\"" + std::string(k.setup) + "\""));
  }
  // Nothing was made by looking.
  EXPECT_FALSE(fs::exists(lib() / "missing"));
  // In set-up mode Items/sub was answered Valid, yet the folder must not have been created for it.
  EXPECT_FALSE(fs::exists(current() / "sub"));
}

// Spelled out again here, so a changed log target or refusal text in the program fails these
// tests.
constexpr const char* kTarget = "quorvel_client_lib::commands::preference::item_dir";
constexpr const char* kOnlyDuringSetup =
    "Item directory path can be changed without migration only during the initial setup.";

// A fresh profile, where the first-run set-up still has to choose the item directory.
class FirstRunItemDirectory : public ServeTest {
 protected:
  std::string change(const std::string& path) {
    return call("change_item_directory_path_without_migration", {{"newItemDirectoryPath", path}});
  }
  // Asks the running program, so it shows the shared record in memory and not the stored row.
  std::string path_in_use() { return answer("get_preference")["data"]["item_directory_path"].get<std::string>(); }
};

TEST_F(FirstRunItemDirectory, ChangingWithoutMoveStoresAMissingPathAndCreatesNothing) {
  // Several levels are absent on purpose: the path check would answer UnableToCreateDirectory, but
  // the change itself accepts a path that does not exist yet.
  const fs::path elsewhere = home_.root() / "not/there/yet";
  EXPECT_EQ(change(elsewhere.string()), ok("null"));
  EXPECT_FALSE(fs::exists(home_.root() / "not"));
  EXPECT_EQ(path_in_use(), elsewhere.string());
  EXPECT_EQ(call("requires_initial_setup"), ok("false"));
}

// The wizard stores the language and theme before it asks for the folder.
TEST_F(FirstRunItemDirectory, ALanguageStoredFirstKeepsTheSetUpOpen) {
  // Sends the whole record back with one field changed, because set_preference refuses a record
  // whose path differs from the current one.
  auto preference = answer("get_preference")["data"];
  preference["language"] = "ja-JP";
  ASSERT_EQ(call("set_preference", {{"preference", preference}}), ok("null"));
  // The stored row already turns this answer to false, yet the change below succeeds: the set-up
  // flag decides, not the row count.
  ASSERT_EQ(call("requires_initial_setup"), ok("false"));
  fs::create_directories(home_.root() / "Items");
  EXPECT_EQ(change((home_.root() / "Items").string()), ok("null"));
  EXPECT_EQ(path_in_use(), (home_.root() / "Items").string());
}

// Past the set-up the path only changes with a move: otherwise a page script could point the
// asset route at any folder. Refused before anything is looked at, in this run and the next.
TEST_F(FirstRunItemDirectory, OnceChosenThePathNoLongerChangesWithoutAMove) {
  fs::create_directories(home_.root() / "Items");
  fs::create_directories(home_.root() / "Other");
  ASSERT_EQ(change((home_.root() / "Items").string()), ok("null"));
  // The second pass runs in a newly started program, which shows that the closed set-up and the
  // chosen path both outlast the process.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "the same run" : "the next start");
    // "/" and "Items" would each earn a refusal of their own from the form check; getting the
    // set-up refusal for them proves that the flag is tested first.
    for (const std::string& path : {(home_.root() / "Other").string(), std::string("/"), std::string("Items")}) {
      SCOPED_TRACE(path);
      EXPECT_EQ(change(path), error(kOnlyDuringSetup));
      EXPECT_TRUE(logged(kTarget, kOnlyDuringSetup));
      EXPECT_EQ(path_in_use(), (home_.root() / "Items").string());
    }
    // Starts again on the same home folder, so the next run finds the stored preference. This also
    // happens after the last pass, leaving a running program for the fixture.
    ASSERT_EQ(program_->stop(), 0);
    std::string failure;
    program_ = testing_support::ServeProcess::start(home_, {}, &failure);
    ASSERT_TRUE(program_) << failure;
  }
}

// During the set-up too the path must name a folder that can be found again and is not the whole
// file system; a refusal leaves the set-up open.
TEST_F(FirstRunItemDirectory, RefusesPathsThatAreNotAbsoluteFolders) {
  const std::string proposed = path_in_use();
  std::ofstream(home_.root() / "file.bin") << "f";
  // As text this is an ordinary absolute path, so only resolving the link can show that it is the
  // root.
  fs::create_symlink("/", home_.root() / "to-root");
  fs::create_symlink(home_.root() / "file.bin", home_.root() / "to-file");
  struct Case {
    std::string path;
    const char* refusal;
  };
  const std::string root = home_.root().string();
  // Rows with ".." are refused by the component itself, even where x does not exist. "//" and
  // "/./" both reduce to the single component "/". Without its NUL check the last row would be cut
  // to the home folder, which exists and would be accepted.
  for (const Case& c : std::initializer_list<Case>{
           {"/", "New item directory path cannot be the root directory."},
           {"//", "New item directory path cannot be the root directory."},
           {"/./", "New item directory path cannot be the root directory."},
           {root + "/to-root", "New item directory path cannot be the root directory."},
           {root + "/../..", "New item directory path must not contain \"..\"."},
           {root + "/x/../Items", "New item directory path must not contain \"..\"."},
           {"Items", "New item directory path must be an absolute path."},
           {"./Items", "New item directory path must be an absolute path."},
           {"", "New item directory path must be an absolute path."},
           {root + "/file.bin", "New item directory path already exists and is not a directory."},
           {root + "/to-file", "New item directory path already exists and is not a directory."},
           {root + std::string(1, '\0') + "x", "New item directory path contains a NUL character."},
       }) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(change(c.path), error(c.refusal));
    EXPECT_TRUE(logged(kTarget, c.refusal));
    EXPECT_EQ(path_in_use(), proposed);
    // Still true, so no refused path has left a row behind.
    EXPECT_EQ(call("requires_initial_setup"), ok("true"));
  }
  fs::create_directories(home_.root() / "Items");
  // Succeeds in the same run, which proves that none of the refusals closed the set-up.
  EXPECT_EQ(change(root + "/Items"), ok("null"));
}

// A failed store keeps the set-up open: the wizard can try again.
TEST_F(FirstRunItemDirectory, AFailedCommitKeepsTheOldPathInMemory) {
  const std::string proposed = path_in_use();
  // The deferred foreign key lets the trigger's insert of 7 pass although no parent row exists.
  // The violation surfaces only at commit, so the save succeeds and the commit is the step that
  // fails.
  exec("CREATE TABLE injected_parent (id INTEGER PRIMARY KEY)");
  exec("CREATE TABLE injected_child (x INTEGER REFERENCES injected_parent(id) DEFERRABLE INITIALLY DEFERRED)");
  exec("CREATE TRIGGER injected_commit AFTER INSERT ON preferences BEGIN INSERT INTO injected_child VALUES (7); END");
  const std::string fk = "error returned from database: (code: 787) FOREIGN KEY constraint failed";
  EXPECT_EQ(change("/elsewhere"), error(fk));
  EXPECT_TRUE(logged(kTarget, "Failed to commit transaction: " + fk));
  EXPECT_EQ(path_in_use(), proposed);

  exec("DROP TRIGGER injected_commit");
  // Now the insert itself fails, so the error comes from the save and the commit is never reached.
  fail_writes("BEFORE INSERT ON preferences");
  EXPECT_EQ(change("/elsewhere"), error(std::string("Failed to set preference: ") + kInjected));
  // The phrase appears twice because the save's own error text begins with it and the store puts
  // it in front again when logging.
  EXPECT_TRUE(logged(kTarget, std::string("Failed to set preference: Failed to set preference: ") + kInjected));
  EXPECT_EQ(path_in_use(), proposed);

  stop_failing();
  // The same path is accepted once writes work again, so neither failure closed the set-up.
  EXPECT_EQ(change("/elsewhere"), ok("null"));
  EXPECT_EQ(path_in_use(), "/elsewhere");
}

}  // namespace
}  // namespace app::commands::testing

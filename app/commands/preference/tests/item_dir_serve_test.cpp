// Checking a candidate item directory and changing the path without a move, over IPC.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/serve_fixture.h"

namespace quorvel_client_lib::commands::testing {
namespace {

namespace fs = std::filesystem;

class ItemDirectoryCheck : public ServeTest {
 protected:
  void SetUp() override {
    ServeTest::SetUp();
    if (HasFatalFailure()) return;
    fs::create_directories(current());
    std::ofstream(current() / "kept.txt") << "x";
    ASSERT_EQ(call("change_item_directory_path_without_migration", {{"newItemDirectoryPath", current().string()}}),
              ok("null"));
  }
  fs::path lib() const { return home_.root() / "lib"; }
  fs::path current() const { return lib() / "Items"; }
  std::string check(const std::string& path, bool setup) {
    return call("is_valid_path_for_new_item_directory", {{"path", path}, {"setupMode", setup}});
  }
};

TEST_F(ItemDirectoryCheck, AnswersEachCaseInBothModes) {
  fs::create_directories(lib() / "Empty");
  fs::create_directories(lib() / "Hidden");
  std::ofstream(lib() / "Hidden" / ".keep") << "";
  std::ofstream(lib() / "file.bin") << "f";
  fs::create_symlink(lib() / "gone", lib() / "dangling");
  struct Case {
    std::string path;
    const char* normal;
    const char* setup;
  };
  const std::string c = current().string();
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
    EXPECT_EQ(check(k.path, false), ok("\"" + std::string(k.normal) + "\""));
    EXPECT_EQ(check(k.path, true), ok("\"" + std::string(k.setup) + "\""));
  }
  // Nothing was made by looking.
  EXPECT_FALSE(fs::exists(lib() / "missing"));
  EXPECT_FALSE(fs::exists(current() / "sub"));
}

TEST_F(ItemDirectoryCheck, ChangingWithoutMoveStoresAnyPathAndCreatesNothing) {
  const fs::path elsewhere = home_.root() / "not/there/yet";
  EXPECT_EQ(call("change_item_directory_path_without_migration", {{"newItemDirectoryPath", elsewhere.string()}}),
            ok("null"));
  EXPECT_FALSE(fs::exists(home_.root() / "not"));
  EXPECT_TRUE(fs::exists(current() / "kept.txt"));  // nothing moved
  auto got = answer("get_preference");
  EXPECT_EQ(got["data"]["item_directory_path"], elsewhere.string());
  EXPECT_EQ(call("requires_initial_setup"), ok("false"));
}

TEST_F(ItemDirectoryCheck, AFailedCommitKeepsTheOldPathInMemory) {
  exec("CREATE TABLE injected_parent (id INTEGER PRIMARY KEY)");
  exec("CREATE TABLE injected_child (x INTEGER REFERENCES injected_parent(id) DEFERRABLE INITIALLY DEFERRED)");
  exec("CREATE TRIGGER injected_commit AFTER INSERT ON preferences BEGIN INSERT INTO injected_child VALUES (7); END");
  const std::string fk = "error returned from database: (code: 787) FOREIGN KEY constraint failed";
  EXPECT_EQ(call("change_item_directory_path_without_migration", {{"newItemDirectoryPath", "/elsewhere"}}), error(fk));
  EXPECT_TRUE(logged("quorvel_client_lib::commands::preference::item_dir", "Failed to commit transaction: " + fk));
  EXPECT_EQ(answer("get_preference")["data"]["item_directory_path"], current().string());

  exec("DROP TRIGGER injected_commit");
  fail_writes("BEFORE INSERT ON preferences");
  EXPECT_EQ(call("change_item_directory_path_without_migration", {{"newItemDirectoryPath", "/elsewhere"}}),
            error(std::string("Failed to set preference: ") + kInjected));
  EXPECT_TRUE(logged("quorvel_client_lib::commands::preference::item_dir",
                     std::string("Failed to set preference: Failed to set preference: ") + kInjected));
  EXPECT_EQ(answer("get_preference")["data"]["item_directory_path"], current().string());
}

}  // namespace
}  // namespace quorvel_client_lib::commands::testing

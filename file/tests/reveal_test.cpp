// Revealing paths through the file manager on a private session bus, and the folder handler.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/own_environment.h"
#include "desktop_env.h"
#include "file/reveal.h"
#include "support.h"

namespace file::reveal {
namespace {

namespace stdfs = std::filesystem;
using testing::desktop;
using testing::FileManagerService;
using testing::write_file;
using Call = FileManagerService::Call;

// Reveals real files and folders and checks who was asked to show them. While a FileManagerService
// is alive, the request should arrive there as a recorded call; without one, it should reach the
// default folder handler, whose log the tests read. The fixture gives each test its own small tree
// and makes sure the private bus is running first. This helper builds the expected address without
// escaping, so it suits only paths that need none.
std::string uri(const stdfs::path& path) { return "file://" + path.string(); }

class RevealTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Naming the folder after the test keeps the tests' trees apart.
    dir_ = desktop().scratch() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    write_file(dir_ / "Items/b42/model file.fbx", "m");
    stdfs::create_directories(dir_ / "Items/b42/Textures");
    stdfs::create_directory_symlink(dir_ / "Items/b42/Textures", dir_ / "Items/b42/folder-link");
    // The target is never created, which gives a link that exists but leads nowhere.
    stdfs::create_symlink(dir_ / "nowhere", dir_ / "Items/b42/dangling");
    desktop().bus_address();
  }
  // The handler's log goes too, or the next test would count this one's lines as its own. The
  // error_code forms keep a missing log from throwing.
  void TearDown() override {
    std::error_code error;
    stdfs::remove_all(dir_, error);
    stdfs::remove(desktop().handler_log, error);
  }
  stdfs::path dir_;
};

TEST_F(RevealTest, FoldersAreShownAsFoldersAndFilesSelectedInTheirFolder) {
  // The service has to exist before the first reveal; otherwise the request would go to the folder
  // handler.
  FileManagerService service;
  const auto item = dir_ / "Items/b42";
  EXPECT_TRUE(reveal_in_explorer(item / "Textures"));
  EXPECT_TRUE(reveal_in_explorer(item / "folder-link"));
  EXPECT_TRUE(reveal_in_explorer(item / "model file.fbx"));
  // A link to a folder is shown under its own path, not its target's. The file's address is
  // spelled out because its space must arrive as %20.
  EXPECT_EQ(service.calls(), (std::vector<Call>{{"ShowFolders", {uri(item / "Textures")}},
                                                {"ShowFolders", {uri(item / "folder-link")}},
                                                {"ShowItems", {uri(item) + "/model%20file.fbx"}}}));
}

TEST_F(RevealTest, AMissingPathIsAnError) {
  FileManagerService service;
  // A dangling link is treated like a missing path, and neither may cause a call on the bus.
  for (const char* name : {"missing", "dangling"}) {
    auto result = reveal_in_explorer(dir_ / "Items/b42" / name);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "File or directory does not exist");
  }
  EXPECT_TRUE(service.calls().empty());
}

TEST_F(RevealTest, WithoutAFileManagerOnlyTheFolderGoesToTheFolderHandler) {
  const auto item = dir_ / "Items/b42";
  EXPECT_TRUE(reveal_in_explorer(item / "model file.fbx"));
  // The handler gets the containing folder, so the file itself is not selected.
  EXPECT_EQ(desktop().handler_lines(1), std::vector<std::string>{item.string()});
  // Without this the old line would satisfy the next wait at once, before the second start has
  // written anything.
  stdfs::remove(desktop().handler_log);
  EXPECT_TRUE(reveal_in_explorer(item / "Textures"));
  EXPECT_EQ(desktop().handler_lines(1), std::vector<std::string>{(item / "Textures").string()});
}

// What this process set in its own environment for itself (the window's rendering mode) stays out
// of the folder handler's, while what the user set reaches it.
TEST_F(RevealTest, TheFolderHandlerInheritsTheUsersEnvironmentButNotWhatThisProcessSetForItself) {
  ASSERT_EQ(::setenv("QUORVEL_USER_PROBE", "user", 1), 0);
  // The variable already has the user's value, so the call returns false and leaves it; the next
  // one finds nothing, sets its value and returns true.
  EXPECT_FALSE(core::own_environment::set_unless_present("QUORVEL_USER_PROBE", "ours"));
  EXPECT_TRUE(core::own_environment::set_unless_present("QUORVEL_OWN_PROBE", "ours"));
  EXPECT_STREQ(std::getenv("QUORVEL_OWN_PROBE"), "ours");
  EXPECT_STREQ(std::getenv("QUORVEL_USER_PROBE"), "user");
  // TearDown does not remove this log, so lines from earlier tests may still be in it; the first
  // line read below must come from this start.
  stdfs::remove(desktop().handler_env_log);
  EXPECT_TRUE(reveal_in_explorer(dir_ / "Items/b42/Textures"));
  // The wait comes before the environment log is opened, since the handler runs as a separate
  // process.
  EXPECT_EQ(desktop().handler_lines(1), std::vector<std::string>{(dir_ / "Items/b42/Textures").string()});
  std::ifstream log(desktop().handler_env_log);
  std::string line;
  std::getline(log, line);
  // The own variable comes first and is absent, although getenv above still finds it in this
  // process; the user's value passes through.
  EXPECT_EQ(line, "unset user");
  ::unsetenv("QUORVEL_OWN_PROBE");
  ::unsetenv("QUORVEL_USER_PROBE");
}

}  // namespace
}  // namespace file::reveal

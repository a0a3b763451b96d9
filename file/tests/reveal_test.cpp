// Revealing paths through the file manager on a private session bus, and the folder handler.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/commands/file/explorer.h"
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

std::string uri(const stdfs::path& path) { return "file://" + path.string(); }

class RevealTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = desktop().scratch() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    write_file(dir_ / "Items/b42/model file.fbx", "m");
    stdfs::create_directories(dir_ / "Items/b42/Textures");
    stdfs::create_directory_symlink(dir_ / "Items/b42/Textures", dir_ / "Items/b42/folder-link");
    stdfs::create_symlink(dir_ / "nowhere", dir_ / "Items/b42/dangling");
    desktop().bus_address();
  }
  void TearDown() override {
    std::error_code error;
    stdfs::remove_all(dir_, error);
    stdfs::remove(desktop().handler_log, error);
  }
  stdfs::path dir_;
};

TEST_F(RevealTest, FoldersAreShownAsFoldersAndFilesSelectedInTheirFolder) {
  FileManagerService service;
  const auto item = dir_ / "Items/b42";
  EXPECT_TRUE(reveal_in_explorer(item / "Textures"));
  EXPECT_TRUE(reveal_in_explorer(item / "folder-link"));
  EXPECT_TRUE(reveal_in_explorer(item / "model file.fbx"));
  EXPECT_EQ(service.calls(), (std::vector<Call>{{"ShowFolders", {uri(item / "Textures")}},
                                                {"ShowFolders", {uri(item / "folder-link")}},
                                                {"ShowItems", {uri(item) + "/model%20file.fbx"}}}));
}

TEST_F(RevealTest, AMissingPathIsAnError) {
  FileManagerService service;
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
  EXPECT_EQ(desktop().handler_lines(1), std::vector<std::string>{item.string()});
  stdfs::remove(desktop().handler_log);
  EXPECT_TRUE(reveal_in_explorer(item / "Textures"));
  EXPECT_EQ(desktop().handler_lines(1), std::vector<std::string>{(item / "Textures").string()});
}

TEST_F(RevealTest, TheCommandsComposeAndLog) {
  FileManagerService service;
  auto& logs = testing::capture_logs();
  auto shown =
      testing::run(app::commands::file::explorer::open_asset_file_in_explorer(dir_ / "Items", "b42", {"Textures"}, ""));
  EXPECT_TRUE(shown);
  auto missing =
      testing::run(app::commands::file::explorer::open_asset_file_in_explorer(dir_ / "Items", "b42", {}, "nope"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "File or directory does not exist");
  EXPECT_TRUE(testing::run(app::commands::file::explorer::open_file_in_explorer("/tmp")));
  EXPECT_EQ(logs.take_messages(app::commands::file::explorer::kLogTarget),
            (std::vector<std::string>{"Opening file in explorer: " + (dir_ / "Items/b42/Textures/").string(),
                                      "Opening file in explorer: " + (dir_ / "Items/b42/nope").string()}));
  EXPECT_EQ(service.calls(),
            (std::vector<Call>{{"ShowFolders", {uri(dir_ / "Items/b42/Textures")}}, {"ShowFolders", {"file:///tmp"}}}));
}

}  // namespace
}  // namespace file::reveal

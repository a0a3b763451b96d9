// The delete and reveal commands over the freedesktop trash of a temporary home and a
// file-manager service on a private session bus.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/commands/file/explorer.h"
#include "file/tests/desktop_env.h"
#include "file/tests/support.h"
#include "model/debug.h"

namespace app::commands::file {
namespace {

namespace stdfs = std::filesystem;
using ::file::testing::desktop;
using ::file::testing::FileManagerService;
using ::file::testing::read_file;
using ::file::testing::run;
using ::file::testing::write_file;
using Call = FileManagerService::Call;

// Adds the scheme without percent-encoding, so it suits paths made of plain characters, as the
// ones in these tests are.
std::string uri(const stdfs::path& path) { return "file://" + path.string(); }

// Gives each test its own folder, named after the test, below the shared scratch folder. The trash
// and the handler log belong to the shared desktop, so they are cleared after each test; otherwise
// names trashed by one test would show up in the next.
class ExplorerDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = desktop().scratch() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    stdfs::create_directories(root_);
    desktop().bus_address();
  }
  void TearDown() override {
    // The error_code overloads keep the teardown from throwing when a test created no trash or
    // log.
    std::error_code error;
    stdfs::remove_all(root_, error);
    stdfs::remove_all(desktop().data_home / "Trash", error);
    stdfs::remove(desktop().handler_log, error);
  }
  std::vector<std::string> trashed() const { return ::file::testing::names_in(desktop().trash_files()); }

  stdfs::path root_;
};

// Runs the delete command with "Items" below the test's folder as the item directory, so a test
// can place files beside it that must survive.
class DeleteCommandTest : public ExplorerDesktopTest {
 protected:
  core::Result<void> remove(std::string id, std::vector<std::string> workdir, std::string filename) {
    return run(
        explorer::delete_file_or_directory(root_ / "Items", std::move(id), std::move(workdir), std::move(filename)));
  }
};

TEST_F(DeleteCommandTest, DeletesInsideTheItemFolder) {
  const auto item = root_ / "Items/b42";
  write_file(item / "Textures/a.png", "a");
  write_file(root_ / "outside/keep", "k");
  // One link has a live target outside the item folder and the other has none. Deleting either
  // must move the link itself: following the first would take the outside folder, and following
  // the second would report a missing file.
  stdfs::create_symlink(root_ / "outside", item / "link");
  stdfs::create_symlink(root_ / "nowhere", item / "dangling");
  auto& logs = ::file::testing::capture_logs();
  EXPECT_TRUE(remove("b42", {"Textures"}, "a.png"));
  EXPECT_TRUE(remove("b42", {}, "link"));
  EXPECT_TRUE(remove("b42", {}, "dangling"));
  EXPECT_EQ(::file::testing::names_in(item), std::vector<std::string>{"Textures"});
  EXPECT_EQ(read_file(root_ / "outside/keep"), "k");
  // The links arrive in the trash under their own names, not under those of their targets.
  EXPECT_EQ(trashed(), (std::vector<std::string>{"a.png", "dangling", "link"}));

  auto missing = remove("b42", {"Textures"}, "gone.png");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "File not found: " + (item / "Textures/gone.png").string());
  // Covers the whole test: neither the successful deletions nor the missing file may write a log
  // line.
  EXPECT_TRUE(logs.take().empty());
}

TEST_F(DeleteCommandTest, RefusesNamesAndLinksThatLeaveTheItemFolder) {
  const auto items = root_ / "Items";
  write_file(items / "b42/Textures/a.png", "a");
  write_file(items / "b43/keep", "k");
  write_file(root_ / "x", "x");
  write_file(root_ / "outside/keep", "k");
  stdfs::create_directory_symlink(root_ / "outside", items / "b42/link");
  struct Case {
    std::string id;
    std::vector<std::string> workdir;
    std::string filename;
  };
  // Several cases point at something that exists, so a refusal cannot be mistaken for a missing
  // file: id ".." with "x" reaches the file x beside Items, and ".." with "b43" reaches the
  // neighbouring item. "Textures/.." with "a.png" is refused because one part holds two names. In
  // the last case each name is plain, and the link alone leads out.
  const std::vector<Case> cases = {
      {"b42", {}, ".."},
      {"b42", {}, "."},
      {"b42", {}, ""},
      {"..", {}, "x"},
      {"b42", {".."}, "b43"},
      {"b42", {}, (root_ / "x").string()},
      {"b42", {"Textures/.."}, "a.png"},
      {"b42", {"link"}, "keep"},
  };
  auto& logs = ::file::testing::capture_logs();
  for (const auto& c : cases) {
    auto result = remove(c.id, c.workdir, c.filename);
    ASSERT_FALSE(result) << c.id << " " << c.filename;
    EXPECT_TRUE(result.error().starts_with("File is not in the base directory: ")) << result.error();
  }
  // The length of 6 keeps the NUL in the string. If the name were cut there, it would be "a.png",
  // a file that exists and would be deleted.
  const std::string cut("a.png\0", 6);
  auto nul = remove("b42", {"Textures"}, cut);
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error(), "Path contains a NUL byte: " + (items / "b42/Textures" / cut).string());
  // The message shows the path as composed, with ".." left in place.
  auto parent = remove("b42", {}, "..");
  EXPECT_EQ(parent.error(), "File is not in the base directory: " + (items / "b42/..").string());
  EXPECT_TRUE(logs.take().empty());
  EXPECT_EQ(read_file(items / "b42/Textures/a.png"), "a");
  EXPECT_EQ(read_file(items / "b43/keep"), "k");
  EXPECT_EQ(read_file(root_ / "x"), "x");
  EXPECT_EQ(read_file(root_ / "outside/keep"), "k");
  // No trash folder exists at all, so none of the refused calls moved anything. This relies on the
  // teardown of earlier tests having removed it.
  EXPECT_FALSE(stdfs::exists(desktop().trash_files()));
}

TEST_F(DeleteCommandTest, AFailedDeletionIsLoggedWithThePath) {
  const auto target = root_ / "Items/b42/locked";
  write_file(target, "l");
  // Setting the flag can fail, depending on the file system and the privileges of the run; without
  // it the deletion would succeed and there would be nothing to test.
  if (!::file::testing::set_immutable(target, true)) GTEST_SKIP() << "no immutable flag here";
  auto& logs = ::file::testing::capture_logs();
  auto result = remove("b42", {}, "locked");
  ::file::testing::set_immutable(target, false);
  // The flag is cleared before the first assertion that can leave the test, because the teardown
  // could not remove an immutable file.
  ASSERT_FALSE(result);
  EXPECT_EQ(logs.take_messages(explorer::kLogTarget),
            std::vector<std::string>{"Failed to delete file or directory: " + result.error() +
                                     " ( path: " + model::debug::quoted(target.native()) + " )"});
  EXPECT_TRUE(stdfs::exists(target));
}

TEST_F(ExplorerDesktopTest, TheRevealCommandsComposeAndLog) {
  stdfs::create_directories(root_ / "Items/b42/Textures");
  // The service has to be running before the first command so that it can record the calls.
  FileManagerService service;
  auto& logs = ::file::testing::capture_logs();
  // An empty file name reveals the folder itself. The logged path then ends in a slash, while the
  // URI handed to the service does not.
  auto shown = run(explorer::open_asset_file_in_explorer(root_ / "Items", "b42", {"Textures"}, ""));
  EXPECT_TRUE(shown);
  auto missing = run(explorer::open_asset_file_in_explorer(root_ / "Items", "b42", {}, "nope"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "File or directory does not exist");
  EXPECT_TRUE(run(explorer::open_file_in_explorer("/tmp")));
  // Two lines for three commands: the missing file is logged before it is refused, and the command
  // that takes a whole path adds no line under this target.
  EXPECT_EQ(logs.take_messages(explorer::kLogTarget),
            (std::vector<std::string>{"Opening file in explorer: " + (root_ / "Items/b42/Textures/").string(),
                                      "Opening file in explorer: " + (root_ / "Items/b42/nope").string()}));
  // The missing file led to no call on the bus.
  EXPECT_EQ(service.calls(), (std::vector<Call>{{"ShowFolders", {uri(root_ / "Items/b42/Textures")}},
                                                {"ShowFolders", {"file:///tmp"}}}));
}

}  // namespace
}  // namespace app::commands::file

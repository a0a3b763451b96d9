// Deletion to the freedesktop trash of a temporary home, and the delete command on top of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/commands/file/explorer.h"
#include "desktop_env.h"
#include "file/modify_guard/remove.h"
#include "model/debug.h"
#include "support.h"

namespace file {
namespace {

namespace stdfs = std::filesystem;
using testing::desktop;
using testing::read_file;
using testing::run;
using testing::write_file;

// Gives each test its own folder, named after the test, below the shared scratch folder. The trash
// is shared by the tests, so TearDown removes it as well; that lets trashed() be compared with
// exactly what one test deleted.
class TrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = desktop().scratch() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    stdfs::create_directories(root_);
  }
  void TearDown() override {
    // The error code overload keeps the cleanup from throwing, also when a test never created a
    // trash.
    std::error_code error;
    stdfs::remove_all(root_, error);
    stdfs::remove_all(desktop().data_home / "Trash", error);
  }
  std::vector<std::string> trashed() const { return testing::names_in(desktop().trash_files()); }

  stdfs::path root_;
};

TEST_F(TrashTest, FilesFoldersAndLinksGoToTheTrashAsThemselves) {
  write_file(root_ / "file.txt", "f");
  write_file(root_ / "folder/inner/x", "x");
  write_file(root_ / "outside/keep", "k");
  const auto items = root_ / "items";
  stdfs::create_directories(items);
  // The two links cover both states of a target: "link" leads to a folder with a file in it,
  // "dangling" to nothing. Either way the link has to move and its target has to stay as it was.
  stdfs::create_directory_symlink(root_ / "outside", items / "link");
  stdfs::create_symlink(root_ / "nowhere", items / "dangling");
  // The file and the folder are moved in beside the links, so that `items` holds exactly the four
  // entries deleted below and must be empty afterwards.
  stdfs::rename(root_ / "file.txt", items / "file.txt");
  stdfs::rename(root_ / "folder", items / "folder");

  for (const char* name : {"file.txt", "folder", "link", "dangling"}) {
    auto result = run(modify_guard::delete_path(items / name, items));
    EXPECT_TRUE(result) << name << ": " << (result ? "" : result.error());
  }
  EXPECT_TRUE(stdfs::is_empty(items));
  EXPECT_EQ(trashed(), (std::vector<std::string>{"dangling", "file.txt", "folder", "link"}));
  EXPECT_EQ(read_file(desktop().trash_files() / "folder/inner/x"), "x");
  // is_symlink does not follow the link, so this fails if the target's content had been trashed in
  // the link's place.
  EXPECT_TRUE(stdfs::is_symlink(desktop().trash_files() / "link"));
  EXPECT_EQ(read_file(root_ / "outside/keep"), "k");
  // The freedesktop trash keeps a .trashinfo record for each trashed entry, in a folder apart from
  // the files.
  EXPECT_TRUE(stdfs::exists(desktop().trash_info() / "file.txt.trashinfo"));
}

TEST_F(TrashTest, TheRootItselfMayGoAndAMissingPathIsAlreadyGone) {
  write_file(root_ / "item/a", "a");
  // The missing path comes first, while its root still exists; it succeeds and leaves "item" for
  // the next call. There the path equals the root, which is accepted too.
  EXPECT_TRUE(run(modify_guard::delete_path(root_ / "item/missing", root_ / "item")));
  EXPECT_TRUE(run(modify_guard::delete_path(root_ / "item", root_ / "item")));
  EXPECT_FALSE(stdfs::exists(root_ / "item"));
  EXPECT_EQ(trashed(), std::vector<std::string>{"item"});
}

TEST_F(TrashTest, OnlyAMissingPathCountsAsAlreadyGone) {
  stdfs::create_directories(root_ / "item");
  write_file(root_ / "item/file", "f");
  // The target is relative, so the link points at itself and resolving anything below it ends in
  // ELOOP.
  stdfs::create_symlink("loop", root_ / "item/loop");
  struct Case {
    stdfs::path path;
    std::string error;  // empty: success without touching anything
  };
  // The first two paths fail to resolve because something is not there, and count as deleted. The
  // other two fail for different reasons, and those must surface with the system's text: a link
  // loop, and a name of 300 bytes where Linux file systems commonly stop at 255.
  const Case cases[] = {
      {root_ / "item/missing", ""},
      {root_ / "item/file/below", ""},  // a file where a folder would be: not there either
      {root_ / "item/loop/x", "Too many levels of symbolic links (os error 40)"},
      {root_ / "item" / std::string(300, 'n'), "File name too long (os error 36)"},
  };
  for (const auto& c : cases) {
    auto result = run(modify_guard::delete_path(c.path, root_ / "item"));
    if (c.error.empty()) {
      EXPECT_TRUE(result) << c.path << ": " << result.error();
    } else {
      ASSERT_FALSE(result) << c.path;
      EXPECT_EQ(result.error(), c.error);
    }
  }
  EXPECT_EQ(read_file(root_ / "item/file"), "f");
  // TearDown removes the trash after each test, so its absence here shows that none of the four
  // calls trashed anything.
  EXPECT_FALSE(stdfs::exists(desktop().trash_files()));
}

TEST_F(TrashTest, OutsideTheRootNothingIsTouched) {
  write_file(root_ / "outside/keep", "k");
  stdfs::create_directories(root_ / "items");
  stdfs::create_directory_symlink(root_ / "outside", root_ / "items/link");
  const auto items = root_ / "items";
  struct Case {
    stdfs::path path;
    std::string error;
  };
  // The second path does not exist, yet it is refused and not taken as already gone, so the place
  // is judged before the presence. The third lies under `items` by its spelling only: its parent
  // is a link, and the error names the resolved path in "outside".
  const Case cases[] = {
      {root_ / "outside/keep", "Path " + (root_ / "outside/keep").string() + " is not a child of " + items.string()},
      {root_ / "outside/none", "Path " + (root_ / "outside/none").string() + " is not a child of " + items.string()},
      {items / "link/keep", "Path " + (root_ / "outside/keep").string() + " is not a child of " + items.string()},
  };
  for (const auto& c : cases) {
    auto result = run(modify_guard::delete_path(c.path, items));
    ASSERT_FALSE(result) << c.path;
    EXPECT_EQ(result.error(), c.error);
  }
  EXPECT_EQ(read_file(root_ / "outside/keep"), "k");
  EXPECT_FALSE(stdfs::exists(desktop().trash_files()));
}

TEST_F(TrashTest, AFailedTrashIsAnErrorAndNothingIsDeleted) {
  write_file(root_ / "items/locked", "l");
  // Setting the flag needs rights and a file system that supports it, so the test is skipped where
  // either is absent.
  if (!testing::set_immutable(root_ / "items/locked", true)) GTEST_SKIP() << "no immutable flag here";
  auto result = run(modify_guard::delete_path(root_ / "items/locked", root_ / "items"));
  // Cleared before the first assertion, because a failed ASSERT returns at once and TearDown could
  // not remove a file that is still immutable.
  testing::set_immutable(root_ / "items/locked", false);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("Operation not permitted"), std::string::npos) << result.error();
  EXPECT_EQ(read_file(root_ / "items/locked"), "l");
}

// Runs the delete command on the same fixture, with "Items" below the test's folder as the folder
// that holds the items. An entry is addressed by the item's id, the folders below it and a file
// name.
class DeleteCommandTest : public TrashTest {
 protected:
  core::Result<void> remove(std::string id, std::vector<std::string> workdir, std::string filename) {
    return run(app::commands::file::explorer::delete_file_or_directory(root_ / "Items", std::move(id),
                                                                       std::move(workdir), std::move(filename)));
  }
};

TEST_F(DeleteCommandTest, DeletesInsideTheItemFolder) {
  const auto item = root_ / "Items/b42";
  write_file(item / "Textures/a.png", "a");
  write_file(root_ / "outside/keep", "k");
  stdfs::create_symlink(root_ / "outside", item / "link");
  stdfs::create_symlink(root_ / "nowhere", item / "dangling");
  auto& logs = testing::capture_logs();
  // One entry inside a subfolder, then two links directly in the item. The links are deleted as
  // links although their targets lie outside the item, so "outside/keep" must survive.
  EXPECT_TRUE(remove("b42", {"Textures"}, "a.png"));
  EXPECT_TRUE(remove("b42", {}, "link"));
  EXPECT_TRUE(remove("b42", {}, "dangling"));
  EXPECT_EQ(testing::names_in(item), std::vector<std::string>{"Textures"});
  EXPECT_EQ(read_file(root_ / "outside/keep"), "k");
  EXPECT_EQ(trashed(), (std::vector<std::string>{"a.png", "dangling", "link"}));

  // Unlike delete_path, which takes a missing path as success, the command reports a missing file
  // as an error.
  auto missing = remove("b42", {"Textures"}, "gone.png");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "File not found: " + (item / "Textures/gone.png").string());
  // A file that is not found is answered to the caller only; nothing is logged for it.
  EXPECT_TRUE(logs.take().empty());
}

TEST_F(DeleteCommandTest, RefusesNamesAndLinksThatLeaveTheItemFolder) {
  const auto items = root_ / "Items";
  write_file(items / "b42/Textures/a.png", "a");
  write_file(items / "b43/keep", "k");
  // This file and "b43/keep" are real targets for the escapes below: id ".." with "x" would reach
  // root_/x, and workdir ".." with "b43" the neighbouring item. A missing check would therefore
  // delete something and be noticed.
  write_file(root_ / "x", "x");
  write_file(root_ / "outside/keep", "k");
  stdfs::create_directory_symlink(root_ / "outside", items / "b42/link");
  struct Case {
    std::string id;
    std::vector<std::string> workdir;
    std::string filename;
  };
  // The first three names stand for the parent, the item folder itself and nothing at all. The
  // absolute name would replace the whole path when joined. "Textures/.." shows that one workdir
  // element may not climb either, and "link" leaves the item through a link with no ".." in the
  // text.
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
  auto& logs = testing::capture_logs();
  for (const auto& c : cases) {
    auto result = remove(c.id, c.workdir, c.filename);
    ASSERT_FALSE(result) << c.id << " " << c.filename;
    EXPECT_TRUE(result.error().starts_with("File is not in the base directory: ")) << result.error();
  }
  // The explicit length of 6 keeps the NUL after the five characters of "a.png". A system call
  // would stop at it and act on the real a.png.
  const std::string cut("a.png\0", 6);
  auto nul = remove("b42", {"Textures"}, cut);
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error(), "Path contains a NUL byte: " + (items / "b42/Textures" / cut).string());
  auto parent = remove("b42", {}, "..");
  // The message shows the path as it was joined, with the ".." still in it.
  EXPECT_EQ(parent.error(), "File is not in the base directory: " + (items / "b42/..").string());
  // Refusals are returned without a log record, in contrast to a deletion that was tried and
  // failed.
  EXPECT_TRUE(logs.take().empty());
  EXPECT_EQ(read_file(items / "b42/Textures/a.png"), "a");
  EXPECT_EQ(read_file(items / "b43/keep"), "k");
  EXPECT_EQ(read_file(root_ / "x"), "x");
  EXPECT_EQ(read_file(root_ / "outside/keep"), "k");
  EXPECT_FALSE(stdfs::exists(desktop().trash_files()));
}

TEST_F(DeleteCommandTest, AFailedDeletionIsLoggedWithThePath) {
  const auto target = root_ / "Items/b42/locked";
  write_file(target, "l");
  if (!testing::set_immutable(target, true)) GTEST_SKIP() << "no immutable flag here";
  auto& logs = testing::capture_logs();
  auto result = remove("b42", {}, "locked");
  // The flag goes before the assertions, so that an early return still leaves a file that TearDown
  // can remove.
  testing::set_immutable(target, false);
  ASSERT_FALSE(result);
  // The returned error is repeated in the record, and the record adds the path in quoted form.
  // Comparing the whole list also proves that exactly one message was logged under this target.
  EXPECT_EQ(logs.take_messages(app::commands::file::explorer::kLogTarget),
            std::vector<std::string>{"Failed to delete file or directory: " + result.error() +
                                     " ( path: " + model::debug::quoted(target.native()) + " )"});
  EXPECT_TRUE(stdfs::exists(target));
}

}  // namespace
}  // namespace file

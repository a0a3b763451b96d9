// Permanent removal under a root, the delete-on-drop guard and the temporary-thumbnail clean-up.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "file/delete_on_drop.h"
#include "file/modify_guard/remove.h"
#include "file/thumbnails_folder.h"
#include "model/debug.h"
#include "support.h"

namespace file {
namespace {

namespace stdfs = std::filesystem;
using testing::read_file;
using testing::run;
using testing::TempDir;
using testing::write_file;

// Exercises three ways of deleting on real files in a temporary folder: an explicit removal
// limited to a root, a guard that deletes when it goes out of scope, and a sweep of leftover
// thumbnails. Removal and sweep report failure through their result, whereas the guard can only
// log, so its tests read the captured messages. Symbolic links appear in all three, since
// following one would destroy data elsewhere. Some tests set the immutable flag to force a
// deletion to fail and skip themselves where it can't be set.
TEST(RemovePathTest, RemovesInsideTheRootWithoutFollowingLinks) {
  TempDir dir;
  const auto root = dir / "root";
  write_file(root / "tree/a/b", "b");
  write_file(root / "file", "f");
  write_file(dir / "outside/keep", "k");
  stdfs::create_directory_symlink(dir / "outside", root / "link");

  EXPECT_TRUE(run(modify_guard::remove_path(root / "tree", root)));
  EXPECT_TRUE(run(modify_guard::remove_path(root / "file", root)));
  EXPECT_TRUE(run(modify_guard::remove_path(root / "link", root)));  // the link itself
  EXPECT_TRUE(stdfs::is_empty(root));
  EXPECT_EQ(read_file(dir / "outside/keep"), "k");
}

// The text is checked before the disk: "nothing/here" does not exist, yet it is refused as outside
// and not as missing. A path that passes as text is then checked by its real location, which
// catches "link/keep". Only "missing" gets as far as the system's own error.
TEST(RemovePathTest, RefusesWhatLiesOutsideTheRoot) {
  TempDir dir;
  const auto root = dir / "root";
  write_file(dir / "outside/keep", "k");
  stdfs::create_directories(root);
  stdfs::create_directory_symlink(dir / "outside", root / "link");
  struct Case {
    stdfs::path path;
    std::string error;
  };
  const Case cases[] = {
      {dir / "outside/keep", "Path " + (dir / "outside/keep").string() + " is not a child of " + root.string()},
      {dir / "nothing/here", "Path " + (dir / "nothing/here").string() + " is not a child of " + root.string()},
      {root / "../outside/keep", "Path " + (dir / "outside/keep").string() + " is not a child of " + root.string()},
      // The text stays inside; the real location does not.
      {root / "link/keep", "Path " + (dir / "outside/keep").string() + " is not a child of " + root.string()},
      {root / "missing", "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    auto result = run(modify_guard::remove_path(c.path, root));
    ASSERT_FALSE(result) << c.path;
    EXPECT_EQ(result.error(), c.error);
  }
  // A refusal must also leave the file alone, not just return an error.
  EXPECT_EQ(read_file(dir / "outside/keep"), "k");
}

TEST(DeleteOnDropTest, DeletesWhatWasNotDisarmed) {
  TempDir dir;
  auto& logs = testing::capture_logs();
  write_file(dir / "kept", "k");
  write_file(dir / "tree/a/b", "b");
  write_file(dir / "half", "h");
  write_file(dir / "target/keep", "k");
  stdfs::create_directory_symlink(dir / "target", dir / "link");
  {
    delete_on_drop::DeleteOnDrop kept(dir / "kept");
    kept.disarm();
    // Disarming twice is allowed and changes nothing.
    kept.disarm();
    // A path that was never created is no error and logs nothing, so a guard may be set up before
    // the file it covers.
    delete_on_drop::DeleteOnDrop gone(dir / "never-made");
    delete_on_drop::DeleteOnDrop tree(dir / "tree");
    delete_on_drop::DeleteOnDrop moved(dir / "half");
    // Moving hands over the duty to delete: only the new owner acts, and "half" is logged once.
    delete_on_drop::DeleteOnDrop owner(std::move(moved));
    delete_on_drop::DeleteOnDrop link(dir / "link");
  }
  EXPECT_TRUE(stdfs::exists(dir / "kept"));
  EXPECT_FALSE(stdfs::exists(dir / "tree"));
  EXPECT_FALSE(stdfs::exists(dir / "half"));
  // symlink_status looks at the link itself, where a plain exists would follow it to the target.
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(dir / "link")));
  EXPECT_EQ(read_file(dir / "target/keep"), "k");
  auto quoted = [&](const char* name) { return model::debug::quoted((dir / name).native()); };
  // Guards are destroyed in reverse order of declaration, so the link comes first, then "half"
  // through its new owner, then the tree. The link counts as a file although it points to a
  // directory, which keeps its target whole.
  EXPECT_EQ(logs.take_messages(delete_on_drop::kLogTarget),
            (std::vector<std::string>{"Deleting file: " + quoted("link"), "Deleting file: " + quoted("half"),
                                      "Deleting directory: " + quoted("tree")}));
}

TEST(DeleteOnDropTest, RetriesOnceAfterASecond) {
  TempDir dir;
  write_file(dir / "locked/file", "x");
  write_file(dir / "stuck/file", "x");
  // The immutable flag stops deletion even for root, which permission bits would not do.
  if (!testing::set_immutable(dir / "locked/file", true)) GTEST_SKIP() << "no immutable flag here";
  ASSERT_TRUE(testing::set_immutable(dir / "stuck/file", true));
  auto& logs = testing::capture_logs();
  const std::string retry = "Failed to delete file. Retrying in 1 second. (";

  // Freed once the first attempt has failed, inside the second's delay however loaded the machine.
  std::thread unlock([&] {
    while (!logs.holds(delete_on_drop::kLogTarget, retry)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    testing::set_immutable(dir / "locked/file", false);
  });
  { delete_on_drop::DeleteOnDrop guard(dir / "locked/file"); }
  unlock.join();
  EXPECT_FALSE(stdfs::exists(dir / "locked/file"));
  auto first = logs.take_messages(delete_on_drop::kLogTarget);
  // One message announces the deletion and one the retry; a retry that succeeds adds no third.
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[1], retry + model::debug::quoted((dir / "locked/file").native()) +
                          R"(): Os { code: 1, kind: PermissionDenied, message: "Operation not permitted" })");

  { delete_on_drop::DeleteOnDrop guard(dir / "stuck/file"); }
  EXPECT_TRUE(stdfs::exists(dir / "stuck/file"));
  auto second = logs.take_messages(delete_on_drop::kLogTarget);
  // Here the flag stays set, so the second attempt fails too and a final message follows; after
  // that the guard gives up and leaves the file. The count is 3 because the earlier messages were
  // already taken out of the log.
  ASSERT_EQ(second.size(), 3u);
  EXPECT_TRUE(second[1].starts_with(retry));
  EXPECT_EQ(second[2], "Failed to delete file: Operation not permitted (os error 1)");
}

TEST(CleanTempThumbnailsTest, DeletesOnlyTemporaryFilesDirectlyInTheFolder) {
  TempDir dir;
  // A missing thumbnails folder counts as success, as there is nothing to clean.
  EXPECT_TRUE(thumbnails_folder::clean_temp_thumbnails(dir.path()));  // no folder yet
  const auto thumbs = dir / "thumbnails";
  // The prefix "temp_" is matched with its case, so "TEMP_3.png" and "Temp_4.png" must survive.
  for (const char* name : {"temp_1.png", "temp_2.png", "TEMP_3.png", "Temp_4.png", "saved.png"}) {
    write_file(thumbs / name, "x");
  }
  write_file(thumbs / "temp_folder/temp_inner.png", "x");
  write_file(dir / "elsewhere.png", "x");
  // The link's name has the prefix, but it is not a regular file, so both it and its target stay.
  stdfs::create_symlink(dir / "elsewhere.png", thumbs / "temp_link.png");
  ASSERT_TRUE(thumbnails_folder::clean_temp_thumbnails(dir.path()));
  EXPECT_EQ(testing::names_in(thumbs),
            (std::vector<std::string>{"TEMP_3.png", "Temp_4.png", "saved.png", "temp_folder", "temp_link.png"}));
  EXPECT_TRUE(stdfs::exists(thumbs / "temp_folder/temp_inner.png"));
  EXPECT_TRUE(stdfs::exists(dir / "elsewhere.png"));
}

// A failed deletion is returned to the caller with the system's text, with no retry as in the
// guard.
TEST(CleanTempThumbnailsTest, StopsAtAFileThatCannotBeDeleted) {
  TempDir dir;
  write_file(dir / "thumbnails/temp_locked.png", "x");
  if (!testing::set_immutable(dir / "thumbnails/temp_locked.png", true)) GTEST_SKIP() << "no immutable flag here";
  auto result = thumbnails_folder::clean_temp_thumbnails(dir.path());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Operation not permitted (os error 1)");
}

}  // namespace
}  // namespace file

// The item-directory move on real trees, where the failures a user meets happen before anything
// is stored: a path that cannot be made, a destination disk too small for the marker or for the
// tree. Each leaves the old tree as it was and nothing of the move's own behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "file/migration/move_tree.h"
#include "support.h"
#include "testing/small_disk.h"

namespace file::migration {
namespace {

namespace stdfs = std::filesystem;
using testing::read_file;
using testing::run;
using testing::TempDir;
using testing::tree_of;
using testing::write_file;

constexpr const char* kNoSpace = "Os { code: 28, kind: StorageFull, message: \"No space left on device\" }";

// Runs the move; the commit only counts its calls, as storing the new path is the caller's.
struct Move {
  int commits = 0;
  std::expected<void, MoveFailure> operator()(const stdfs::path& source, const stdfs::path& destination) {
    Commit commit = [this]() -> boost::asio::awaitable<core::Result<void>> {
      ++commits;
      co_return core::Result<void>{};
    };
    return run(move_tree(source, destination, [](const std::string&, double) {}, std::move(commit)));
  }
};

void fill_source(const stdfs::path& source) {
  write_file(source / "a" / "one.txt", "1");
  write_file(source / "big.bin", std::string(1 << 20, 'b'));
}

TEST(MoveTree, RefusalsChangeNothing) {
  TempDir dir;
  const stdfs::path source = dir.path() / "Items";
  fill_source(source);
  write_file(dir.path() / "plain.txt", "p");
  const auto before = tree_of(dir.path());
  struct Case {
    const char* what;
    stdfs::path from;
    stdfs::path to;
    std::string text;
  };
  const Case cases[] = {
      {"a vanished source", dir.path() / "gone", dir.path() / "new", "Source path does not exist"},
      {"a file as the source", dir.path() / "plain.txt", dir.path() / "new", "Source path must be a directory"},
      {"a destination inside the source", source, source / "a" / "inner",
       "Failed to copy directory: destination " + (source / "a" / "inner").string() + " is inside source " +
           source.string()},
      {"a file where a folder of the destination goes", source, dir.path() / "plain.txt" / "Items",
       "Failed to create destination directory: Not a directory (os error 20)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Move move;
    auto moved = move(c.from, c.to);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().stage, MoveFailure::Stage::Copy);
    EXPECT_EQ(moved.error().text, c.text);
    EXPECT_EQ(move.commits, 0);
    EXPECT_EQ(tree_of(dir.path()), before);
  }
}

// A smaller disk (a stick, a nearly full partition) as the new place: the move ends at the copy
// with the system's text, the old tree stays whole and in use, and the disk gets back every byte
// the move wrote, whether the move made the folder or found it there empty.
TEST(MoveTree, ADestinationDiskTooSmallLeavesTheOldTreeAndTakesNoSpace) {
  testing_support::SmallDisk disk(256 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "no small disk for this test: " << disk.why_not();
  TempDir dir;
  const stdfs::path source = dir.path() / "Items";
  fill_source(source);
  const auto source_before = tree_of(source);
  const std::string big_before = read_file(source / "big.bin");
  stdfs::create_directories(disk.path() / "empty");

  struct Case {
    const char* what;
    stdfs::path to;
    std::optional<std::uint64_t> left;  // the bytes left free before the move; none: as it is
    std::string text;
    std::vector<std::string> disk_after;
  };
  const Case cases[] = {
      {"the tree does not fit a new folder",
       disk.path() / "new" / "Items",
       std::nullopt,
       std::string("Failed to copy directory: Failed to copy file: ") + kNoSpace,
       {"empty/"}},
      {"the tree does not fit an empty folder",
       disk.path() / "empty",
       std::nullopt,
       std::string("Failed to copy directory: Failed to copy file: ") + kNoSpace,
       {"empty/"}},
      // Not even the marker that names the source fits: the copy never starts.
      {"no room for the marker",
       disk.path() / "empty",
       0,
       "Failed to copy directory: No space left on device (os error 28)",
       {".filler", "empty/"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.left) disk.fill_leaving(*c.left);
    const std::uint64_t free_before = disk.free_bytes();
    Move move;
    auto moved = move(source, c.to);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().stage, MoveFailure::Stage::Copy);
    EXPECT_EQ(moved.error().text, c.text);
    EXPECT_EQ(move.commits, 0);
    EXPECT_EQ(tree_of(disk.path()), c.disk_after);
    EXPECT_EQ(disk.free_bytes(), free_before);
    EXPECT_EQ(tree_of(source), source_before);
    EXPECT_EQ(read_file(source / "big.bin"), big_before);
  }
}

}  // namespace
}  // namespace file::migration

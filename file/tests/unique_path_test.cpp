// Free names, taken by their creation.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "file/common.h"
#include "support.h"

namespace file::common {
namespace {

namespace stdfs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(UniqueFilePathTest, PicksTheFirstFreeNameAndTakesIt) {
  struct Case {
    std::vector<std::string> existing;
    const char* name;
    bool ignore_extension;
    const char* expected;
  };
  // The number goes before the last extension and the lowest free one wins: with "report (2).pdf"
  // taken but 1 free, the answer is "report (1).pdf". Only the last dot counts, so
  // "archive.tar.gz" becomes "archive.tar (1).gz". For ".env" the part before the dot is empty and
  // the number comes first. With ignore_extension the dot in "photos.2024" means nothing and the
  // number goes to the end.
  const Case cases[] = {
      {{}, "report.pdf", false, "report.pdf"},
      {{"report.pdf", "report (1).pdf"}, "report.pdf", false, "report (2).pdf"},
      {{"report.pdf", "report (2).pdf"}, "report.pdf", false, "report (1).pdf"},
      {{"archive.tar.gz"}, "archive.tar.gz", false, "archive.tar (1).gz"},
      {{"README"}, "README", false, "README (1)"},
      {{".env"}, ".env", false, " (1).env"},
      {{"name."}, "name.", false, "name (1)."},
      {{"photos.2024"}, "photos.2024", true, "photos.2024 (1)"},
      {{"model/"}, "model", true, "model (1)"},  // a folder takes the name like a file
  };
  for (const auto& c : cases) {
    TempDir dir;
    for (const auto& name : c.existing) {
      // A trailing slash in `existing` asks for a folder instead of a file.
      if (name.back() == '/')
        stdfs::create_directories(dir / name);
      else
        write_file(dir / name, "keep");
    }
    for (auto reserve : {Reserve::File, Reserve::Directory}) {
      // The first pass leaves the expected name taken by a file. It has to be free again, or the
      // pass for Reserve::Directory would get the next number.
      stdfs::remove_all(dir / c.expected);
      auto path = unique_file_path(dir.path(), c.name, c.ignore_extension, reserve);
      ASSERT_TRUE(path) << c.name << ": " << path.error();
      EXPECT_EQ(*path, dir / c.expected);
      // The returned path already exists, as the kind that was asked for: the name is held by
      // creating it, not just looked up.
      EXPECT_EQ(stdfs::is_directory(*path), reserve == Reserve::Directory);
    }
    for (const auto& name : c.existing) {
      if (name.back() != '/') {
        EXPECT_EQ(read_file(dir / name), "keep");  // nothing taken is replaced
      }
    }
  }
}

TEST(UniqueFilePathTest, ADanglingLinkIsTaken) {
  TempDir dir;
  // An exists() check follows the link and would call "model.zip" free, so the name must be tested
  // in a way that sees the link itself.
  stdfs::create_symlink(dir / "nowhere", dir / "model.zip");
  auto path = unique_file_path(dir.path(), "model.zip", false, Reserve::File);
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, dir / "model (1).zip");
  EXPECT_FALSE(stdfs::exists(dir / "nowhere"));  // nothing was created through the link
}

TEST(UniqueFilePathTest, CreatesAMissingFolderAndRefusesNamesThatLeaveIt) {
  TempDir dir;
  // Both levels of "a/b" are missing and are created on the way. That is allowed for the folder,
  // while a slash in the name is refused below even though "a/b" exists by then.
  auto path = unique_file_path(dir / "a/b", "x.bin", false, Reserve::File);
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, dir / "a/b/x.bin");
  for (const char* bad : {"", ".", "..", "../escape", "/etc/passwd", "a/b"}) {
    auto refused = unique_file_path(dir.path(), bad, false, Reserve::File);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error(), std::string("Invalid file name: ") + bad);
  }
}

// Searches that could never end: names the system cuts at a NUL back to a taken one, and a
// folder where every candidate is taken.
TEST(ReserveFirstFreeTest, EndsWithAClearErrorInsteadOfSearchingForEver) {
  TempDir dir;
  stdfs::create_directories(dir / "sub");
  // The length of 5 keeps the NUL and the "x" behind it. Cut at the NUL, this name and each
  // numbered form of it read as "sub", which exists, so no number would ever help.
  const std::string cut("sub\0x", 5);
  auto numbered_cut = [&cut](unsigned long long n) { return cut + " (" + std::to_string(n) + ")"; };
  auto nul = reserve_first_free(dir.path(), cut, numbered_cut, Reserve::Directory);
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error(), "Path contains a NUL byte: " + (dir / cut).string());
  // The folder argument is checked for a NUL as well, not only the name.
  auto nul_folder = unique_file_path(dir / cut, "x.bin", false, Reserve::File);
  ASSERT_FALSE(nul_folder);
  EXPECT_EQ(nul_folder.error(), "Path contains a NUL byte: " + (dir / cut).string());

  // Ignores the number and offers the same taken name each time, so only the limit on tries can
  // end the search.
  auto always_taken = [](unsigned long long) { return std::string("sub"); };
  auto full = reserve_first_free(dir.path(), "sub", always_taken, Reserve::File);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), "No free name for sub in " + dir.path().string() + " after 10000 tries");
  // None of the three failed calls left anything behind.
  EXPECT_EQ(testing::names_in(dir.path()), std::vector<std::string>{"sub"});
}

TEST(UniqueFilePathTest, ConcurrentCallersNeverShareAName) {
  TempDir dir;
  constexpr int kThreads = 8, kEach = 25;
  std::vector<std::vector<stdfs::path>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // Odd threads ask for files and even ones for folders, so both kinds compete for the same
        // names.
        auto path = unique_file_path(dir.path(), "same.txt", false, t % 2 ? Reserve::File : Reserve::Directory);
        // Each thread appends to its own vector, so no lock is needed. A failed call is left out
        // and shows up as a wrong count below.
        if (path) got[t].push_back(*path);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<stdfs::path> all;
  for (const auto& paths : got) all.insert(paths.begin(), paths.end());
  // The set merges equal paths, so 8 * 25 = 200 is reached only if all calls succeeded and no two
  // got the same name.
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(testing::names_in(dir.path()).size(), static_cast<std::size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace file::common

// Folder and file copies on real trees: progress, existing targets, links, cycles, moves.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "file/modify_guard/copy.h"
#include "support.h"

namespace file::modify_guard {
namespace {

namespace stdfs = std::filesystem;
using testing::read_file;
using testing::run;
using testing::TempDir;
using testing::tree_of;
using testing::write_file;

// The callback keeps a pointer to this object, so a Progress must stay in place until the copy
// that reports to it has ended.
struct Progress {
  std::vector<std::pair<std::string, double>> reports;
  ProgressCallback callback() {
    return [this](const std::string& message, double percentage) { reports.emplace_back(message, percentage); };
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& r : reports) out.push_back(r.first);
    return out;
  }
};

// Runs the copy coroutine to its end on the calling thread, so tests can look at the trees right
// afterwards. Without a Progress the copy gets an empty callback.
core::Result<void> copy_tree(const stdfs::path& source, const stdfs::path& destination, bool remove_source,
                             Progress* progress = nullptr, ModifyGuard guard = {}) {
  ProgressCallback callback = progress ? progress->callback() : ProgressCallback{};
  return run(copy_directory_with_progress(std::move(guard), source, destination, remove_source, std::move(callback)));
}

// A value that is not in the list gives list.size(), which the tests use as the sign of a missing
// message.
std::size_t index_of(const std::vector<std::string>& list, const std::string& value) {
  return static_cast<std::size_t>(std::find(list.begin(), list.end(), value) - list.begin());
}

TEST(ProgressPercentageTest, DividesInSinglePrecision) {
  // One third as a float is 0.3333333432674408, and 100 times that in double precision is the
  // expected number. A division in double would give 33.3333333333 and so on, and fail this exact
  // comparison.
  EXPECT_EQ(progress_percentage(1, 3), 33.33333432674408);
  EXPECT_EQ(progress_percentage(2, 3), 66.66666865348816);
  EXPECT_EQ(progress_percentage(3, 3), 100.0);
}

TEST(CountFilesTest, CountsEntriesAndEntersRealFoldersOnly) {
  TempDir dir;
  write_file(dir / "src/a", "1");
  write_file(dir / "src/d/c", "2");
  write_file(dir / "elsewhere/x", "");
  write_file(dir / "elsewhere/y", "");
  // The link counts as one entry. Entering it would add x and y and make the count 6.
  stdfs::create_directory_symlink(dir / "elsewhere", dir / "src/link");
  EXPECT_EQ(count_files(dir / "src"), 4u);  // a, d, d/c, link
  auto missing = count_files(dir / "none");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST(CopyDirectoryTest, CopiesTheTreeAndReportsChildrenBeforeTheirFolder) {
  TempDir dir;
  write_file(dir / "src/a", "alpha");
  write_file(dir / "src/b", "beta");
  write_file(dir / "src/d/c", "gamma");
  ::chmod((dir / "src/a").c_str(), 0640);
  // A fixed time well away from now, so a copy that merely got the time of copying would not
  // compare equal.
  stdfs::last_write_time(dir / "src/b", stdfs::file_time_type(std::chrono::seconds(1'600'000'000)));

  Progress progress;
  ASSERT_TRUE(copy_tree(dir / "src", dir / "out/new/dst", false, &progress));
  EXPECT_EQ(tree_of(dir / "out/new/dst"), (std::vector<std::string>{"a", "b", "d/", "d/c"}));
  EXPECT_EQ(read_file(dir / "out/new/dst/d/c"), "gamma");
  EXPECT_EQ(stdfs::status(dir / "out/new/dst/a").permissions(), stdfs::perms(0640));
  EXPECT_EQ(stdfs::last_write_time(dir / "out/new/dst/b"), stdfs::last_write_time(dir / "src/b"));

  const auto messages = progress.messages();
  ASSERT_EQ(messages.size(), 4u);
  const std::string src = (dir / "src").string();
  // This also proves that d/c was reported: a missing message has the index 4, which cannot be
  // less than another index here.
  EXPECT_LT(index_of(messages, src + "/d/c"), index_of(messages, src + "/d"));
  EXPECT_NE(index_of(messages, src + "/a"), messages.size());
  // Percentages may stay level but not fall. The four reports match the four counted entries (a,
  // b, d, d/c), so the last one is exactly 100.
  double last = 0;
  for (const auto& [message, percentage] : progress.reports) {
    EXPECT_GE(percentage, last) << message;
    last = percentage;
  }
  EXPECT_EQ(last, 100.0);
}

// With nothing to count there is no total to divide by, so no percentage may be reported. The
// missing parents a and a/b are created along with the destination.
TEST(CopyDirectoryTest, AnEmptySourceReportsNothingAndCreatesTheDestination) {
  TempDir dir;
  stdfs::create_directories(dir / "src");
  Progress progress;
  ASSERT_TRUE(copy_tree(dir / "src", dir / "a/b/dst", false, &progress));
  EXPECT_TRUE(stdfs::is_directory(dir / "a/b/dst"));
  EXPECT_TRUE(progress.reports.empty());
}

TEST(CopyDirectoryTest, RefusesSourcesThatAreNotFolders) {
  TempDir dir;
  write_file(dir / "file", "x");
  auto not_folder = copy_tree(dir / "file", dir / "dst", false);
  ASSERT_FALSE(not_folder);
  EXPECT_EQ(not_folder.error(), "Source path must be a directory");
  auto missing = copy_tree(dir / "missing", dir / "dst", false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Source path does not exist");
  // Both refusals have to come before the destination is created.
  EXPECT_FALSE(stdfs::exists(dir / "dst"));
}

TEST(CopyDirectoryTest, ExistingTargetsAreSkippedOrReplaced) {
  TempDir dir;
  write_file(dir / "src/sub/inner", "new");
  write_file(dir / "src/f", "new");
  write_file(dir / "dst/sub/kept", "old");
  write_file(dir / "dst/f", "old and longer");
  Progress progress;
  ASSERT_TRUE(copy_tree(dir / "src", dir / "dst", false, &progress));
  // The existing folder is skipped with all its contents; the file is replaced.
  EXPECT_EQ(tree_of(dir / "dst"), (std::vector<std::string>{"f", "sub/", "sub/kept"}));
  EXPECT_EQ(read_file(dir / "dst/f"), "new");
  // The source holds three entries (f, sub, sub/inner), but the skipped folder leaves a single
  // report, so the progress ends below 100 although the copy succeeds.
  ASSERT_EQ(progress.reports.size(), 1u);
  EXPECT_LT(progress.reports.back().second, 100.0);
}

TEST(CopyDirectoryTest, AFolderLinkIsCopiedAsARealFolder) {
  TempDir dir;
  write_file(dir / "elsewhere/x", "linked");
  write_file(dir / "src/a", "");
  stdfs::create_directory_symlink(dir / "elsewhere", dir / "src/link");
  Progress progress;
  ASSERT_TRUE(copy_tree(dir / "src", dir / "dst", false, &progress));
  EXPECT_FALSE(stdfs::is_symlink(dir / "dst/link"));
  EXPECT_EQ(read_file(dir / "dst/link/x"), "linked");
  // The reports are for a, link and link/x. The count took the link as one entry and did not look
  // behind it, while the copy enters it.
  EXPECT_EQ(progress.reports.size(), 3u);  // counted as 2, so the percentage passes 100
  EXPECT_GT(progress.reports.back().second, 100.0);
}

TEST(CopyDirectoryTest, FailuresNameTheirCause) {
  TempDir dir;
  const std::string src = (dir / "src").string();
  // arrange puts one troublesome entry into a fresh, empty src; error is the complete text
  // expected from the copy.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string error;
  };
  // The byte 0xff is not valid UTF-8, so the message shows U+FFFD in its place. The pipe has no
  // writer: a plain blocking open for reading would wait without end, so that case also shows that
  // the copy refuses the pipe instead of opening it that way.
  std::vector<Case> cases = {
      {"dangling link", [&] { stdfs::create_symlink(dir / "nowhere", dir / "src/dangling"); },
       R"(Failed to copy directory: Failed to copy file: Os { code: 2, kind: NotFound, message: "No such file or directory" })"},
      {"name that is not UTF-8", [&] { write_file(dir / "src/bad\xff", ""); },
       "Failed to copy directory: Failed to convert filename to string: " + src + "/bad\uFFFD"},
      {"named pipe", [&] { ::mkfifo((dir / "src/pipe").c_str(), 0600); },
       "Failed to copy directory: Failed to copy file: " + src + "/pipe is not a regular file"},
      {"link cycle", [&] { stdfs::create_directory_symlink(dir / "src", dir / "src/loop"); },
       "Failed to copy directory: Folder link cycle: " + src + "/loop"},
  };
  for (auto& c : cases) {
    // Both trees are cleared for each case, so an entry left by the previous one cannot cause the
    // next error. remove_all deletes links as links, so the "link cycle" entry does not lead it
    // round in circles.
    stdfs::remove_all(dir / "src");
    stdfs::remove_all(dir / "dst");
    stdfs::create_directories(dir / "src");
    c.arrange();
    auto result = copy_tree(dir / "src", dir / "dst", false);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
}

// The destination itself is not refused up front: the error comes from copying src/a to dst/a,
// where dst is a file and the system answers with error 20.
TEST(CopyDirectoryTest, ADestinationFileFailsTheFirstEntry) {
  TempDir dir;
  write_file(dir / "src/a", "");
  write_file(dir / "dst", "a file");
  auto result = copy_tree(dir / "src", dir / "dst", false);
  ASSERT_FALSE(result);
  EXPECT_EQ(
      result.error(),
      R"(Failed to copy directory: Failed to copy file: Os { code: 20, kind: NotADirectory, message: "Not a directory" })");
}

TEST(CopyDirectoryTest, RefusesADestinationInsideTheSourceBeforeCreatingIt) {
  TempDir dir;
  write_file(dir / "item/a", "x");
  stdfs::create_directory_symlink(dir / "item", dir / "alias");
  // The three cases are a folder below the source, the source itself, and a path through a link.
  // The last does not start with the source's text, so comparing the paths as text would let it
  // through.
  for (const auto& destination : {dir / "item/copy", dir / "item", dir / "alias/deeper/copy"}) {
    auto result = copy_tree(dir / "item", destination, false);
    ASSERT_FALSE(result) << destination;
    EXPECT_EQ(result.error(),
              "Destination path " + destination.string() + " is inside source path " + (dir / "item").string());
  }
  // No "copy" or "deeper" folder was left behind, so the refusal came before anything was created.
  EXPECT_EQ(tree_of(dir / "item"), (std::vector<std::string>{"a"}));
}

TEST(CopyDirectoryTest, ALinkToTheDestinationDoesNotRecurseWithoutEnd) {
  TempDir dir;
  write_file(dir / "src/a", "");
  stdfs::create_directories(dir / "dst");
  // Following this link would copy dst into dst/into-dst, which lies in dst itself, so each level
  // would find a further one to copy.
  stdfs::create_directory_symlink(dir / "dst", dir / "src/into-dst");
  auto result = copy_tree(dir / "src", dir / "dst", false);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to copy directory: Folder link cycle: " + (dir / "src/into-dst").string());
}

// The second field of ModifyGuard is the root for the destination. The refused copy leaves dst
// behind, created but empty, so the test stands between creating the folder and copying the first
// entry.
TEST(CopyDirectoryTest, GuardRootsAreTestedAfterTheDestinationExists) {
  TempDir dir;
  write_file(dir / "src/a", "");
  auto result = copy_tree(dir / "src", dir / "dst", false, nullptr, ModifyGuard{std::nullopt, dir / "allowed"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "Destination path " + (dir / "dst").string() + " is not a child of " + (dir / "allowed").string());
  EXPECT_TRUE(stdfs::exists(dir / "dst"));
  EXPECT_TRUE(stdfs::is_empty(dir / "dst"));
}

// Unlike a plain copy, which skips an existing folder, a move enters it: sub/new joins sub/old.
// Skipping sub here would lose sub/new when the source is removed.
TEST(MoveDirectoryTest, MergesIntoExistingFoldersAndRemovesTheSourceAfterwards) {
  TempDir dir;
  write_file(dir / "src/sub/new", "n");
  write_file(dir / "src/top", "t");
  write_file(dir / "dst/sub/old", "o");
  ASSERT_TRUE(copy_tree(dir / "src", dir / "dst", true));
  EXPECT_EQ(tree_of(dir / "dst"), (std::vector<std::string>{"sub/", "sub/new", "sub/old", "top"}));
  EXPECT_FALSE(stdfs::exists(dir / "src"));
}

// The folder src/sub meets a file of the same name, so inner has nowhere to go. The order in which
// a folder lists its entries is not fixed, so the test makes no claim about whether a was already
// copied.
TEST(MoveDirectoryTest, KeepsTheSourceWhenAnythingCouldNotBeMoved) {
  TempDir dir;
  write_file(dir / "src/sub/inner", "keep me");
  write_file(dir / "src/a", "a");
  write_file(dir / "dst/sub", "a file where the folder goes");
  auto result = copy_tree(dir / "src", dir / "dst", true);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "Failed to copy directory: Destination path " + (dir / "dst/sub").string() + " is not a directory");
  EXPECT_EQ(read_file(dir / "src/sub/inner"), "keep me");
}

// The content behind the link is copied, but removing the source may take away just the link.
// Deleting through it would destroy outside/precious.
TEST(MoveDirectoryTest, AMovedLinkLeavesItsTargetInPlace) {
  TempDir dir;
  write_file(dir / "outside/precious", "p");
  write_file(dir / "src/a", "a");
  stdfs::create_directory_symlink(dir / "outside", dir / "src/link");
  ASSERT_TRUE(copy_tree(dir / "src", dir / "dst", true));
  EXPECT_EQ(read_file(dir / "dst/link/precious"), "p");
  EXPECT_EQ(read_file(dir / "outside/precious"), "p");
  EXPECT_FALSE(stdfs::exists(dir / "src"));
}

// Both names lead to the same file, so opening dst/f with truncation would empty src/f before it
// is read, and removing the source would then leave no copy of the content.
TEST(MoveDirectoryTest, AHardLinkedTargetIsNotEmptied) {
  TempDir dir;
  write_file(dir / "src/f", "content");
  stdfs::create_directories(dir / "dst");
  stdfs::create_hard_link(dir / "src/f", dir / "dst/f");
  ASSERT_TRUE(copy_tree(dir / "src", dir / "dst", true));
  EXPECT_EQ(read_file(dir / "dst/f"), "content");
}

// The parameters are taken by value so that they live in the coroutine's frame while
// copy_directory_recursive is awaited. The channel is closed before the copy starts, so the first
// send has to fail.
boost::asio::awaitable<core::Result<void>> copy_with_closed_receiver(stdfs::path source, stdfs::path destination,
                                                                     std::shared_ptr<CopiedCounter> counter) {
  PathChannel channel(kPathChannelCapacity);
  channel.close();
  core::Result<void> result = co_await copy_directory_recursive(source, destination, counter, channel);
  co_return result;
}

TEST(CopyDirectoryRecursiveTest, AGoneReceiverFailsAfterTheEntryIsCopied) {
  TempDir dir;
  write_file(dir / "src/only", "x");
  stdfs::create_directories(dir / "dst");
  auto counter = std::make_shared<CopiedCounter>(std::uint64_t{0});
  auto result = run(copy_with_closed_receiver(dir / "src", dir / "dst", counter));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to send path: SendError { .. }");
  // The file is complete although the result is a failure: an entry is copied first and its path
  // sent afterwards.
  EXPECT_EQ(read_file(dir / "dst/only"), "x");
}

TEST(CopyFileTest, CopiesOntoTheReservedFileOnly) {
  TempDir dir;
  write_file(dir / "a.txt", "data");
  write_file(dir / "reserved", "");
  // The call names its namespace because path arguments would also bring
  // std::filesystem::copy_file into the lookup. The target already exists as an empty file, and
  // the copy fills it.
  ASSERT_TRUE(run(modify_guard::copy_file(dir / "a.txt", dir / "reserved")));
  EXPECT_EQ(read_file(dir / "reserved"), "data");

  struct Case {
    stdfs::path source;
    const char* error;
  };
  stdfs::create_directories(dir / "folder");
  for (const auto& c :
       {Case{dir / "missing", "Source path does not exist"}, Case{dir / "folder", "Source path must be a file"}}) {
    auto result = run(modify_guard::copy_file(c.source, dir / "out"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
  }
  // A link put where the copy goes is not written through.
  write_file(dir / "victim", "untouched");
  stdfs::create_symlink(dir / "victim", dir / "planted");
  auto planted = run(modify_guard::copy_file(dir / "a.txt", dir / "planted"));
  ASSERT_FALSE(planted);
  // On Linux error 40 is ELOOP, which open gives when it is told not to follow links and the last
  // component is one. The unchanged victim shows that nothing went through the link.
  EXPECT_EQ(planted.error(), "Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(read_file(dir / "victim"), "untouched");
}

}  // namespace
}  // namespace file::modify_guard

namespace file::modify_guard {
namespace {

// Aborts a move from within its own progress callback. The callback uses locals by reference, so
// the test joins the task before they go out of scope.
TEST(MoveDirectoryTest, AnAbortedMoveStopsAndKeepsTheSource) {
  TempDir dir;
  for (int i = 0; i < 300; ++i) write_file(dir / "src" / ("f" + std::to_string(i)), "x");
  runtime::AbortHandle abort_handle;
  std::atomic<bool> armed{false}, aborted{false};
  ProgressCallback abort_on_first = [&](const std::string&, double) {
    // The first report alone triggers the abort; exchange returns true for later ones, which leave
    // at once.
    if (aborted.exchange(true)) return;
    while (!armed.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    abort_handle.abort();
  };
  auto handle = runtime::spawn(testing::test_runtime(),
                               copy_directory_with_progress({}, dir / "src", dir / "dst", true, abort_on_first));
  abort_handle = handle.abort_handle();
  // The task may report before spawn has returned and abort_handle is filled in. The callback
  // therefore waits for this flag, and because it is set after the assignment, the callback sees
  // the finished handle.
  armed = true;
  auto ending = runtime::block_on(testing::test_runtime(), handle.join());
  EXPECT_TRUE(std::holds_alternative<runtime::Aborted>(ending)) << "ending " << ending.index();
  // All 300 files are still there, including those already copied: a move must not remove source
  // files one by one as it goes.
  EXPECT_EQ(testing::names_in(dir / "src").size(), 300u);
}

}  // namespace
}  // namespace file::modify_guard

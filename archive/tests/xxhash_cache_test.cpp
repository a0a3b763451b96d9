#include "archive/xxhash_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "file/tests/support.h"
#include "runtime/async.h"
#include "zip/encoding.h"

namespace archive {
namespace {

namespace stdfs = std::filesystem;
using file::testing::run;
using file::testing::TempDir;
using file::testing::write_file;
using xxhash_cache::HashedFile;

using TextCache = xxhash_cache::XxHashCache<std::string, std::string>;

// A wall clock the test moves by hand, and a compute step that counts its calls and answers the
// file's bytes as read through the handle it is given, with the number of the call that read them
// ("bytes#n"): an awaitable step, or a blocking one run while the file is hashed, which may answer
// before the hash is known (every file counts as large). The blocking step may run and be dropped
// (the hash then had a value already), so the answers, not the count, tell what was kept.
enum class Mode { Awaitable, Blocking, AnswerBeforeHash };

struct Fixture {
  explicit Fixture(Mode mode = Mode::Awaitable) : mode(mode) {}
  // A value answered before its hash is stored by a task of its own: it ends before the test.
  ~Fixture() {
    for (const auto& path : asked) run(cache.settled(path));
  }
  Mode mode;
  std::vector<stdfs::path> asked;
  std::chrono::system_clock::time_point now{std::chrono::seconds(1'700'000'000)};
  TextCache cache{std::chrono::seconds(10), [this] { return now; },
                  mode == Mode::AnswerBeforeHash ? 0 : xxhash_cache::kAnswerBeforeHashFrom};
  std::atomic<int> computed{0};
  std::string fail_with;

  std::function<void()> on_read;  // runs after a step has read the file

  std::expected<std::string, std::string> read(const xxhash_cache::OpenedFile& file) {
    const int call = ++computed;
    if (!fail_with.empty()) return std::unexpected(fail_with);
    auto bytes = file.read_all();
    if (!bytes) return std::unexpected(bytes.error());
    if (on_read) on_read();
    return std::string(bytes->begin(), bytes->end()) + "#" + std::to_string(call);
  }
  TextCache::Compute step() {
    return [this](HashedFile file) -> boost::asio::awaitable<std::expected<std::string, std::string>> {
      auto text = read(*file.file);
      if (text) {
        const std::string bytes = text->substr(0, text->rfind('#'));
        EXPECT_EQ(file.hash, xxhash_cache::xxh64(zip::encoding::as_bytes(bytes)));
      }
      co_return text;
    };
  }
  boost::asio::awaitable<TextCache::Result<std::string>> call(const stdfs::path& path) {
    asked.push_back(path);
    if (mode == Mode::Awaitable) return cache.get_or_compute(path, step());
    return cache.get_or_compute_blocking(
        path, [this](std::shared_ptr<const xxhash_cache::OpenedFile> file, std::stop_token) { return read(*file); });
  }
  TextCache::Result<std::string> get(const stdfs::path& path) { return run(call(path)); }
};

std::string mode_name(const ::testing::TestParamInfo<Mode>& info) {
  switch (info.param) {
    case Mode::Awaitable: return "Awaitable";
    case Mode::Blocking: return "Blocking";
    case Mode::AnswerBeforeHash: return "AnswerBeforeHash";
  }
  return "Unknown";
}

class XxHashCacheTest : public ::testing::TestWithParam<Mode> {};
INSTANTIATE_TEST_SUITE_P(AwaitableAndBlockingSteps, XxHashCacheTest,
                         ::testing::Values(Mode::Awaitable, Mode::Blocking, Mode::AnswerBeforeHash), mode_name);

TEST_P(XxHashCacheTest, AFreshMemoAnswersWithoutOpeningTheFile) {
  TempDir dir;
  Fixture f(GetParam());
  write_file(dir / "a.zip", "first");
  EXPECT_EQ(f.get(dir / "a.zip").value(), "first#1");
  // A value answered before its hash has its memo once the hash is known (removing the file
  // before that would count as a change).
  ASSERT_TRUE(run(f.cache.settled(dir / "a.zip")));
  stdfs::remove(dir / "a.zip");
  f.now += std::chrono::seconds(9);
  EXPECT_EQ(f.get(dir / "a.zip").value(), "first#1");
  EXPECT_EQ(f.computed, 1);
  // Exactly at the end of the time-to-live the memo is stale, and the file is gone.
  f.now += std::chrono::seconds(1);
  auto gone = f.get(dir / "a.zip");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind(), TextCache::Error::Kind::ReadFile);
  EXPECT_EQ(gone.error().text(), "Failed to read file: No such file or directory (os error 2)");
}

TEST_P(XxHashCacheTest, AStaleMemoRehashesAndComputesOnlyForNewContent) {
  TempDir dir;
  Fixture f(GetParam());
  write_file(dir / "a.zip", "first");
  ASSERT_TRUE(f.get(dir / "a.zip"));
  f.now += std::chrono::seconds(10);
  EXPECT_EQ(f.get(dir / "a.zip").value(), "first#1");  // unchanged: hashed again, the value kept
  if (GetParam() == Mode::Awaitable) {
    EXPECT_EQ(f.computed, 1);  // and not even computed
  }

  write_file(dir / "a.zip", "second");
  f.now += std::chrono::seconds(3);
  EXPECT_EQ(f.get(dir / "a.zip").value(), "first#1");  // the memo of the last hashing is still fresh
  f.now += std::chrono::seconds(10);
  const auto second = f.get(dir / "a.zip");  // computed by the latest call
  EXPECT_EQ(second.value(), "second#" + std::to_string(f.computed.load()));
  const std::string first = "first";
  auto old = run(f.cache.get_value(xxhash_cache::xxh64(zip::encoding::as_bytes(first))));
  EXPECT_EQ(old, std::optional<std::string>("first#1"));  // nothing is evicted
}

TEST_P(XxHashCacheTest, EqualContentsShareOneValue) {
  TempDir dir;
  Fixture f(GetParam());
  write_file(dir / "a.zip", "same");
  write_file(dir / "copy/b.zip", "same");
  ASSERT_TRUE(f.get(dir / "a.zip"));
  EXPECT_EQ(f.get(dir / "copy/b.zip").value(), "same#1");
  // Another spelling of the first path is its own memo, but shares the value.
  EXPECT_EQ(f.get(dir / "copy/../a.zip").value(), "same#1");
  if (GetParam() == Mode::Awaitable) {
    EXPECT_EQ(f.computed, 1);
  }
}

TEST_P(XxHashCacheTest, AFailedComputeStoresNothingAndRunsAgain) {
  TempDir dir;
  Fixture f(GetParam());
  write_file(dir / "a.zip", "x");
  f.fail_with = "Failed to read zip file: invalid end of central directory";
  auto failed = f.get(dir / "a.zip");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "Failed to compute hash: Failed to read zip file: invalid end of central directory");
  EXPECT_EQ(failed.error().compute_error(), f.fail_with);
  f.fail_with.clear();
  EXPECT_EQ(f.get(dir / "a.zip").value(), "x#2");
  EXPECT_EQ(f.computed, 2);
}

TEST_P(XxHashCacheTest, PathsThatCannotBeReadFailWithTheirCause) {
  TempDir dir;
  Fixture f(GetParam());
  stdfs::create_directories(dir / "folder.zip");
  const struct {
    stdfs::path path;
    TextCache::Error::Kind kind;
    std::string text;
  } cases[] = {
      {"", TextCache::Error::Kind::AbsolutePath, "Failed to get absolute path: cannot make an empty path absolute"},
      {dir / "missing.zip", TextCache::Error::Kind::ReadFile,
       "Failed to read file: No such file or directory (os error 2)"},
      {dir / "folder.zip", TextCache::Error::Kind::ReadFile, "Failed to read file: Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    auto result = f.get(c.path);
    ASSERT_FALSE(result) << c.path;
    EXPECT_EQ(result.error().kind(), c.kind);
    EXPECT_EQ(result.error().text(), c.text);
  }
  if (GetParam() == Mode::Awaitable) {
    EXPECT_EQ(f.computed, 0);
  }
}

TEST_P(XxHashCacheTest, SimultaneousCallsForOnePathComputeOnce) {
  TempDir dir;
  Fixture f(GetParam());
  write_file(dir / "a.zip", "shared");
  std::vector<runtime::JoinHandle<TextCache::Result<std::string>>> calls;
  for (int i = 0; i < 8; ++i) calls.push_back(runtime::spawn(file::testing::test_runtime(), f.call(dir / "a.zip")));
  for (auto& call : calls) {
    auto ended = run(call.join());
    auto* returned = std::get_if<runtime::Returned<TextCache::Result<std::string>>>(&ended);
    ASSERT_NE(returned, nullptr);
    EXPECT_EQ(returned->value.value(), "shared#1");
  }
  EXPECT_EQ(f.computed, 1);
}

class XxHashCacheBlockingTest : public ::testing::TestWithParam<Mode> {};
INSTANTIATE_TEST_SUITE_P(BlockingSteps, XxHashCacheBlockingTest,
                         ::testing::Values(Mode::Blocking, Mode::AnswerBeforeHash), mode_name);

// A file written to while the blocking step reads it: what the step read is dropped (answered
// before its hash or not), and the value stored is the one of the bytes hashed afterwards, under
// their hash.
TEST_P(XxHashCacheBlockingTest, AFileChangedWhileReadIsReadAgainAndStoredUnderItsNewHash) {
  TempDir dir;
  Fixture f(GetParam());
  write_file(dir / "a.zip", "old");
  f.on_read = [&] {
    f.on_read = nullptr;
    write_file(dir / "a.zip", "newer");
  };
  EXPECT_EQ(f.get(dir / "a.zip").value(), "newer#2");
  const std::string old = "old";
  const std::string newer = "newer";
  EXPECT_EQ(run(f.cache.get_value(xxhash_cache::xxh64(zip::encoding::as_bytes(old)))), std::nullopt);
  EXPECT_EQ(run(f.cache.get_value(xxhash_cache::xxh64(zip::encoding::as_bytes(newer)))),
            std::optional<std::string>("newer#2"));
  // The memo is the new hash's: an unchanged file is answered without reading it.
  stdfs::remove(dir / "a.zip");
  EXPECT_EQ(f.get(dir / "a.zip").value(), "newer#2");
}

// A value answered before its hash is stored under the hash of the bytes it was computed from once
// the hashing ends, with the path's memo: nothing is read again while the memo is fresh.
TEST(XxHashCacheAnswerBeforeHashTest, TheAnswerIsStoredUnderItsHashOnceSettled) {
  TempDir dir;
  Fixture f(Mode::AnswerBeforeHash);
  write_file(dir / "a.zip", "listed first");
  EXPECT_EQ(f.get(dir / "a.zip").value(), "listed first#1");
  ASSERT_TRUE(run(f.cache.settled(dir / "a.zip")));
  const std::string bytes = "listed first";
  EXPECT_EQ(run(f.cache.get_value(xxhash_cache::xxh64(zip::encoding::as_bytes(bytes)))),
            std::optional<std::string>("listed first#1"));
  stdfs::remove(dir / "a.zip");
  EXPECT_EQ(f.get(dir / "a.zip").value(), "listed first#1");
  EXPECT_EQ(f.computed, 1);
}

// Once a value of a file of some length is stored (or about to be), another file of that length
// is hashed before it is answered, so a changed file of the same length misses and an equal one
// shares the value; a file of another length is answered first again.
TEST(XxHashCacheAnswerBeforeHashTest, AFileOfAStoredLengthWaitsForItsHash) {
  TempDir dir;
  Fixture f(Mode::AnswerBeforeHash);
  write_file(dir / "a.zip", "four");
  write_file(dir / "b.zip", "FOUR");
  write_file(dir / "c.zip", "four");
  write_file(dir / "d.zip", "three");
  EXPECT_EQ(f.get(dir / "a.zip").value(), "four#1");
  const auto changed_answer = f.get(dir / "b.zip");
  EXPECT_EQ(changed_answer.value(), "FOUR#" + std::to_string(f.computed.load()));
  EXPECT_EQ(f.get(dir / "c.zip").value(), "four#1");
  const auto other_length = f.get(dir / "d.zip");
  EXPECT_EQ(other_length.value(), "three#" + std::to_string(f.computed.load()));
  for (const char* name : {"a.zip", "b.zip", "c.zip", "d.zip"}) ASSERT_TRUE(run(f.cache.settled(dir / name)));
  const std::string changed = "FOUR";
  EXPECT_NE(run(f.cache.get_value(xxhash_cache::xxh64(zip::encoding::as_bytes(changed)))), std::nullopt);
}

// The hashing that goes on after the answer keeps what it needs: the cache may be gone before it
// ends, and the file is still closed once it has.
TEST(XxHashCacheAnswerBeforeHashTest, TheHashingOutlivesTheCacheAndClosesTheFile) {
  TempDir dir;
  const stdfs::path file = dir / "large.zip";
  write_file(file, std::string(32 << 20, 'z'));
  auto open_handles = [&file] {
    int count = 0;
    for (const auto& fd : stdfs::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      if (stdfs::read_symlink(fd.path(), ec) == file) ++count;
    }
    return count;
  };
  {
    auto cache = std::make_unique<TextCache>(std::chrono::seconds(10), &std::chrono::system_clock::now, 0);
    auto size = [](std::shared_ptr<const xxhash_cache::OpenedFile> opened,
                   std::stop_token) -> std::expected<std::string, std::string> {
      return std::to_string(opened->size());
    };
    EXPECT_EQ(run(cache->get_or_compute_blocking(file, size)).value(), std::to_string(32 << 20));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (open_handles() != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(open_handles(), 0);
}

}  // namespace
}  // namespace archive

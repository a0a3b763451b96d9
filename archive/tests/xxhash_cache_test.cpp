#include "archive/xxhash_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "file/tests/support.h"
#include "image/thumbnail.h"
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
// ("bytes#n"): an awaitable step, or a blocking one run while the file is hashed. The blocking
// step may run and be dropped (the hash then had a value already), so the answers, not the count,
// tell what was kept.
struct Fixture {
  explicit Fixture(bool blocking = false) : blocking(blocking) {}
  bool blocking;
  std::chrono::system_clock::time_point now{std::chrono::seconds(1'700'000'000)};
  TextCache cache{std::chrono::seconds(10), [this] { return now; }};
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
    if (!blocking) return cache.get_or_compute(path, step());
    return cache.get_or_compute_blocking(
        path, [this](std::shared_ptr<const xxhash_cache::OpenedFile> file, std::stop_token) { return read(*file); });
  }
  TextCache::Result<std::string> get(const stdfs::path& path) { return run(call(path)); }
};

class XxHashCacheTest : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(AwaitableAndBlockingSteps, XxHashCacheTest, ::testing::Bool());

TEST_P(XxHashCacheTest, AFreshMemoAnswersWithoutOpeningTheFile) {
  TempDir dir;
  Fixture f(GetParam());
  write_file(dir / "a.zip", "first");
  EXPECT_EQ(f.get(dir / "a.zip").value(), "first#1");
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
  if (!GetParam()) {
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
  if (!GetParam()) {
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
  if (!GetParam()) {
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

// A file written to while the blocking step reads it: what the step read is dropped, and the value
// stored is the one of the bytes hashed afterwards, under their hash.
TEST(XxHashCacheBlockingTest, AFileChangedWhileReadIsReadAgainAndStoredUnderItsNewHash) {
  TempDir dir;
  Fixture f(true);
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

TEST(XxHashCacheValuesTest, TheImagePreviewsValueAndErrorFit) {
  TempDir dir;
  write_file(dir / "a.png", "not really a picture");
  using PreviewCache = xxhash_cache::XxHashCache<std::vector<std::uint8_t>, image::thumbnail::ThumbnailError>;
  PreviewCache cache{std::chrono::seconds(10)};
  PreviewCache::Compute decode =
      [](HashedFile) -> boost::asio::awaitable<image::thumbnail::ThumbnailResult<std::vector<std::uint8_t>>> {
    co_return std::unexpected(
        image::thumbnail::ThumbnailError{image::thumbnail::ThumbnailError::Kind::DecodeImage, "bad"});
  };
  auto result = run(cache.get_or_compute(dir / "a.png", decode));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().compute_error().kind, image::thumbnail::ThumbnailError::Kind::DecodeImage);
  EXPECT_EQ(result.error().text(), "Failed to compute hash: " + result.error().compute_error().text());
}

}  // namespace
}  // namespace archive

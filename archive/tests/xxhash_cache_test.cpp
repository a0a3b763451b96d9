#include "archive/xxhash_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "file/tests/support.h"
#include "image/thumbnail.h"
#include "runtime/async.h"
#include "zip/encoding.h"

namespace file {
namespace {

namespace stdfs = std::filesystem;
using testing::run;
using testing::TempDir;
using testing::write_file;
using xxhash_cache::HashedFile;

using TextCache = xxhash_cache::XxHashCache<std::string, std::string>;

// A wall clock the test moves by hand, and a compute step that counts its calls and answers the
// file's bytes as read through the handle it is given: an awaitable step, or a blocking one run
// in the hashing's job.
struct Fixture {
  explicit Fixture(bool blocking = false) : blocking(blocking) {}
  bool blocking;
  std::chrono::system_clock::time_point now{std::chrono::seconds(1'700'000'000)};
  TextCache cache{std::chrono::seconds(10), [this] { return now; }};
  std::atomic<int> computed{0};
  std::string fail_with;

  std::expected<std::string, std::string> read(const HashedFile& file) {
    ++computed;
    if (!fail_with.empty()) return std::unexpected(fail_with);
    auto bytes = file.file->read_all();
    if (!bytes) return std::unexpected(bytes.error());
    EXPECT_EQ(file.hash, xxhash_cache::xxh64(*bytes));
    return std::string(bytes->begin(), bytes->end());
  }
  TextCache::Compute step() {
    return [this](HashedFile file) -> boost::asio::awaitable<std::expected<std::string, std::string>> {
      co_return read(file);
    };
  }
  boost::asio::awaitable<TextCache::Result<std::string>> call(const stdfs::path& path) {
    if (!blocking) return cache.get_or_compute(path, step());
    return cache.get_or_compute_blocking(path, [this](const HashedFile& file, std::stop_token) { return read(file); });
  }
  TextCache::Result<std::string> get(const stdfs::path& path) { return run(call(path)); }
};

class XxHashCacheTest : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(AwaitableAndBlockingSteps, XxHashCacheTest, ::testing::Bool());

TEST_P(XxHashCacheTest, AFreshMemoAnswersWithoutOpeningTheFile) {
  TempDir dir;
  Fixture f(GetParam());
  write_file(dir / "a.zip", "first");
  EXPECT_EQ(f.get(dir / "a.zip").value(), "first");
  stdfs::remove(dir / "a.zip");
  f.now += std::chrono::seconds(9);
  EXPECT_EQ(f.get(dir / "a.zip").value(), "first");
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
  EXPECT_EQ(f.get(dir / "a.zip").value(), "first");  // unchanged: hashed again, not computed
  EXPECT_EQ(f.computed, 1);

  write_file(dir / "a.zip", "second");
  f.now += std::chrono::seconds(3);
  EXPECT_EQ(f.get(dir / "a.zip").value(), "first");  // the memo of the last hashing is still fresh
  f.now += std::chrono::seconds(10);
  EXPECT_EQ(f.get(dir / "a.zip").value(), "second");
  EXPECT_EQ(f.computed, 2);
  const std::string first = "first";
  auto old = run(f.cache.get_value(xxhash_cache::xxh64(zip::encoding::as_bytes(first))));
  EXPECT_EQ(old, std::optional<std::string>("first"));  // nothing is evicted
}

TEST_P(XxHashCacheTest, EqualContentsShareOneValue) {
  TempDir dir;
  Fixture f(GetParam());
  write_file(dir / "a.zip", "same");
  write_file(dir / "copy/b.zip", "same");
  ASSERT_TRUE(f.get(dir / "a.zip"));
  EXPECT_EQ(f.get(dir / "copy/b.zip").value(), "same");
  // Another spelling of the first path is its own memo, but shares the value.
  EXPECT_EQ(f.get(dir / "copy/../a.zip").value(), "same");
  EXPECT_EQ(f.computed, 1);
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
  EXPECT_EQ(f.get(dir / "a.zip").value(), "x");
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
  EXPECT_EQ(f.computed, 0);
}

TEST_P(XxHashCacheTest, SimultaneousCallsForOnePathComputeOnce) {
  TempDir dir;
  Fixture f(GetParam());
  write_file(dir / "a.zip", "shared");
  std::vector<runtime::JoinHandle<TextCache::Result<std::string>>> calls;
  for (int i = 0; i < 8; ++i) calls.push_back(runtime::spawn(testing::test_runtime(), f.call(dir / "a.zip")));
  for (auto& call : calls) {
    auto ended = run(call.join());
    auto* returned = std::get_if<runtime::Returned<TextCache::Result<std::string>>>(&ended);
    ASSERT_NE(returned, nullptr);
    EXPECT_EQ(returned->value.value(), "shared");
  }
  EXPECT_EQ(f.computed, 1);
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
}  // namespace file

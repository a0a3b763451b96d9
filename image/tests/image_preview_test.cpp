// Previews of the pictures in an item's folder: the command's texts and log lines, the path
// checks in front of it, and the per-size caches on real files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/file/image.h"
#include "file/common.h"
#include "file/tests/support.h"
#include "image/preview.h"
#include "image_fixtures.h"
#include "model/command_args.h"
#include "model/debug.h"

namespace image::preview {
namespace {

namespace stdfs = std::filesystem;
using app::commands::file::image::kLogTarget;
using app::commands::file::image::load_image_preview;
using definitions::ResizeType;
using file::testing::run;
using testing::Bytes;

// Runs the preview command and the cached preview object behind it on real files in a temporary
// folder, and compares answers, error texts and log lines. A test places pictures under the item
// folder, works out the expected answer by calling the thumbnail generator directly, and then asks
// the command for the same file and size. The caches read their time from a clock the fixture can
// push forward, so expiry is tested without waiting. GoogleTest builds a new fixture for each
// test, which therefore starts with its own folder and empty caches. Two plain tests at the end
// cover file names and the size argument.
class ImagePreviewTest : public ::testing::Test {
 protected:
  // The clock captures this and reads skew_ on each call, so changing skew_ later takes effect
  // without rebuilding the caches.
  ImagePreviewTest()
      : preview_([this] { return std::chrono::system_clock::now() + std::chrono::seconds(skew_.load()); }) {
    // A directory with a picture's name, for the case where the path exists but is not a file.
    // Creating it also creates b1/pics, which the picture on the next line needs.
    stdfs::create_directories(items() / "b1" / "pics" / "folder.png");
    picture("b1/pics/red.png", "-size 40x20 xc:red");
  }

  stdfs::path items() const { return dir_ / "items"; }
  // Makes a picture in the item directory and answers its bytes.
  Bytes picture(const std::string& relative, const std::string& input) {
    return testing::converted(items() / relative, input);
  }
  void write(const std::string& relative, const Bytes& bytes) {
    file::testing::write_file(items() / relative, std::string(bytes.begin(), bytes.end()));
  }
  // The answer the command must give for these bytes at this size.
  static std::string expected_answer(const Bytes& bytes, ResizeType size) {
    // Goes round the caches and the command. If the generator fails, the text holds blanks and
    // brackets, which base64 cannot contain, so it matches no real answer and the failed
    // comparison shows the cause.
    auto webp = thumbnail::generate_thumbnail(bytes, size);
    return webp ? file::common::base64(*webp) : "(no thumbnail: " + webp.error().text() + ")";
  }
  core::Result<std::string> load(std::string id, std::vector<std::string> workdir, std::string filename,
                                 ResizeType size = ResizeType::Preview64x64) {
    // Runs the command to its end before returning, so a test may change files between two calls.
    return run(load_image_preview(items(), std::move(id), std::move(workdir), std::move(filename), preview_, size));
  }

  file::testing::TempDir dir_;
  // Atomic, because the clock may be read on another thread. It is declared before preview_, whose
  // clock reads it, so it is built earlier and destroyed later.
  std::atomic<long> skew_{0};  // seconds added to the caches' clock
  ImagePreview preview_;
};

TEST_F(ImagePreviewTest, AnswersTheBase64OfTheWebpAndLogsTheTime) {
  const Bytes top = picture("b1/top.gif", "-size 30x60 xc:blue");
  const Bytes red = testing::read_bytes(items() / "b1/pics/red.png");
  struct Case {
    std::vector<std::string> workdir;
    std::string filename;
    ResizeType size;
    std::string answer;
  };
  // One file lies directly in the item folder, with an empty workdir, and one lies a level below;
  // they also differ in shape, source format and preview size.
  const std::vector<Case> cases = {
      {{}, "top.gif", ResizeType::Preview24x24, expected_answer(top, ResizeType::Preview24x24)},
      {{"pics"}, "red.png", ResizeType::Preview300x300, expected_answer(red, ResizeType::Preview300x300)},
  };
  for (const auto& c : cases) {
    // Capturing starts before the call, and the messages are taken out after it, so the count
    // below belongs to this one call.
    auto& logs = file::testing::capture_logs();
    auto answer = load("b1", c.workdir, c.filename, c.size);
    ASSERT_TRUE(answer) << c.filename << ": " << answer.error();
    EXPECT_EQ(*answer, c.answer) << c.filename;
    // Five characters carry 30 of the 32 bits of "RIFF". The sixth would mix in bits of the file
    // length that follows, so it is left out of the prefix.
    EXPECT_TRUE(answer->starts_with("UklGR")) << "not a RIFF file";  // base64 of "RIFF"
    const auto lines = logs.take_messages(kLogTarget);
    ASSERT_EQ(lines.size(), 1u);
    // The rest of the line is the elapsed time, which differs from run to run.
    EXPECT_TRUE(lines[0].starts_with("Image preview loaded in ")) << lines[0];
  }
}

TEST_F(ImagePreviewTest, FailuresAnswerTheirTextAndLogItWithThePath) {
  write("b1/pics/notes.png", testing::bytes_of("just some notes"));
  write("b1/pics/red.PSD", testing::read_bytes(items() / "b1/pics/red.png"));
  // The PSD: prefix makes ImageMagick write a Photoshop file although the name ends in .png. The
  // bytes are thus a genuine document under the wrong name.
  ASSERT_TRUE(testing::convert("-size 8x8 xc:red -depth 8 PSD:" + (items() / "b1/pics/layers.psd.png").string()));
  stdfs::create_directories(dir_ / "outside");
  testing::convert("-size 8x8 xc:red " + (dir_ / "outside/secret.png").string());
  // Both links lie inside the item folder and point at a file that exists outside it, once
  // directly and once through a directory. A check on the path's spelling alone would let them
  // pass.
  stdfs::create_symlink(dir_ / "outside/secret.png", items() / "b1/pics/link.png");
  stdfs::create_directory_symlink(dir_ / "outside", items() / "b1/away");
  // The neighbouring item really exists and holds a picture, so a refusal of a path that climbs to
  // it is not merely a missing file.
  stdfs::create_directories(items() / "b2");
  testing::convert("-size 8x8 xc:red " + (items() / "b2/other.png").string());

  const std::string pics = (items() / "b1/pics").string();
  const std::string refused = "Failed to get image preview: File is not in the base directory: ";
  struct Case {
    std::string id;
    std::vector<std::string> workdir;
    std::string filename;
    std::string path;  // as the texts show it
    std::string text;
  };
  // The paths are shown as joined, with ".." left in and links not resolved. An absolute file name
  // replaces the folders in front of it when joined, so that case shows the bare outside path. The
  // empty folder name leaves the joined path looking like that of the good picture, and the call
  // is refused all the same.
  const std::vector<Case> cases = {
      {"b1",
       {"pics"},
       "missing.png",
       pics + "/missing.png",
       "Failed to get image preview: File not found: " + pics + "/missing.png"},
      {"b1",
       {"pics"},
       "folder.png",
       pics + "/folder.png",
       "Failed to get image preview: File is not a file: " + pics + "/folder.png"},
      {"b1",
       {"pics"},
       "notes.png",
       pics + "/notes.png",
       "Failed to get image preview: Failed to get preview: Failed to decode image: The image format could not be "
       "determined"},
      // The name alone sends a file to the PSD reader, whatever it holds, and only ".psd" does.
      {"b1",
       {"pics"},
       "red.PSD",
       pics + "/red.PSD",
       "Failed to get image preview: Failed to get preview: Failed to handle PSD loading error: InvalidSignature"},
      {"b1",
       {"pics"},
       "layers.psd.png",
       pics + "/layers.psd.png",
       "Failed to get image preview: Failed to get preview: Failed to decode image: The image format could not be "
       "determined"},
      // Outside input that would lead the read out of the item's folder.
      {"b1", {"pics"}, "link.png", pics + "/link.png", refused + pics + "/link.png"},
      {"b1",
       {"away"},
       "secret.png",
       (items() / "b1/away/secret.png").string(),
       refused + (items() / "b1/away/secret.png").string()},
      {"b1", {".."}, "b2", (items() / "b1/../b2").string(), refused + (items() / "b1/../b2").string()},
      {"b1",
       {},
       "../b2/other.png",
       (items() / "b1/../b2/other.png").string(),
       refused + (items() / "b1/../b2/other.png").string()},
      {"..",
       {"b2"},
       "other.png",
       (items() / "../b2/other.png").string(),
       refused + (items() / "../b2/other.png").string()},
      {"b1",
       {},
       (dir_ / "outside/secret.png").string(),
       (dir_ / "outside/secret.png").string(),
       refused + (dir_ / "outside/secret.png").string()},
      {"b1", {"pics", ""}, "red.png", pics + "/red.png", refused + pics + "/red.png"},  // an empty name
  };
  for (const auto& c : cases) {
    auto& logs = file::testing::capture_logs();
    auto answer = load(c.id, c.workdir, c.filename);
    ASSERT_FALSE(answer) << c.filename;
    EXPECT_EQ(answer.error(), c.text);
    // Expects exactly one log line: the answer's own text with the path added, even where the text
    // already contains it.
    EXPECT_EQ(logs.take_messages(kLogTarget), std::vector<std::string>{c.text + " ( path: " + c.path + " )"});
  }
}

TEST_F(ImagePreviewTest, ExistenceIsTestedOnEveryCallWhileContentsAreTrusted) {
  const Bytes red = testing::read_bytes(items() / "b1/pics/red.png");
  // Different in shape and colour from the red picture, so a preview of the old contents cannot
  // pass for one of the new.
  const Bytes blue = picture("b1/blue.png", "-size 20x40 xc:blue");
  auto first = load("b1", {"pics"}, "red.png", ResizeType::Preview24x24);
  auto other_size = load("b1", {"pics"}, "red.png", ResizeType::Preview64x64);
  // Both are needed below, since the sizes are cached separately and each must be filled before
  // the file changes.
  ASSERT_TRUE(first && other_size);
  EXPECT_EQ(*first, expected_answer(red, ResizeType::Preview24x24));
  EXPECT_EQ(*other_size, expected_answer(red, ResizeType::Preview64x64));

  // Within the trust time the file is not read again, at either size.
  write("b1/pics/red.png", blue);
  // skew_ is still 0 here, so the clock runs in real time. Equality with the earlier answers shows
  // that the rewritten bytes were not looked at.
  EXPECT_EQ(load("b1", {"pics"}, "red.png", ResizeType::Preview24x24), first);
  EXPECT_EQ(load("b1", {"pics"}, "red.png", ResizeType::Preview64x64), other_size);

  // Once it has passed, the new contents get their own preview.
  skew_ = 10;
  // The clock now stands ten seconds ahead, past the trust time. The path and size are as before,
  // so the new answer must come from hashing the file again.
  EXPECT_EQ(load("b1", {"pics"}, "red.png", ResizeType::Preview24x24), expected_answer(blue, ResizeType::Preview24x24));

  // A file deleted after its preview is not found, though its preview is still held.
  stdfs::remove(items() / "b1/pics/red.png");
  // The clock has not moved since the last load, so the cached entry is still fresh; the error has
  // to come from the existence check in front of the caches.
  auto gone = load("b1", {"pics"}, "red.png", ResizeType::Preview24x24);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "Failed to get image preview: File not found: " + (items() / "b1/pics/red.png").string());
}

TEST_F(ImagePreviewTest, EqualContentsShareOnePreviewWhateverTheirNames) {
  const Bytes red = testing::read_bytes(items() / "b1/pics/red.png");
  write("b1/pics/copy.psd", red);
  // This load must come first and at the same size, as it puts the preview for these contents into
  // the cache. Loading copy.psd first would reach the PSD reader and fail with InvalidSignature.
  ASSERT_TRUE(load("b1", {"pics"}, "red.png"));
  // The PSD reader would refuse these bytes; the preview of the same contents is found first.
  EXPECT_EQ(load("b1", {"pics"}, "copy.psd"), expected_answer(red, ResizeType::Preview64x64));
}

TEST_F(ImagePreviewTest, UnreadableFileIsACacheHandlingError) {
  // Mode 0 takes away the read permission, which is enough unless the process may read regardless
  // of it, as root usually can. The open below finds out which it is.
  const stdfs::path locked = items() / "b1/pics/red.png";
  ::chmod(locked.c_str(), 0);
  stdfs::path target = locked;
  if (int fd = ::open(locked.c_str(), O_RDONLY); fd >= 0) {
    ::close(fd);  // running with the right to read anything; a write-only kernel setting is refused even so
    target = "/proc/sys/vm/drop_caches";
    // The word struct is needed because a function named stat hides the type of the same name.
    struct stat st{};
    fd = ::open(target.c_str(), O_RDONLY);
    if (fd >= 0) ::close(fd);
    // Skips when the substitute can be opened too, or is not there as a regular file; the error
    // expected below could not arise then.
    if (fd >= 0 || ::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) GTEST_SKIP() << "no unreadable file here";
  }
  // Calls the preview object directly, because the substitute file lies outside the item folder
  // and the command would refuse its path before trying to read it.
  auto preview = run(preview_.get_preview(target, ResizeType::Preview24x24));
  ASSERT_FALSE(preview);
  EXPECT_EQ(preview.error().text(), "Cache handling error: Permission denied (os error 13)");
}

TEST_F(ImagePreviewTest, ManyPreviewsAtOnceEachGetTheirOwnAnswer) {
  // Different pictures and sizes decoded side by side on the blocking pool, plus repeats of one
  // file that wait on its lock.
  struct Request {
    std::string filename;
    ResizeType size;
    std::string answer;
  };
  std::vector<Request> requests;
  const std::vector<std::string> inputs = {"-size 50x30 xc:green", "-size 30x50 xc:navy", "-size 64x64 xc:orange",
                                           "-size 5x80 xc:purple"};
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    // The ending selects the format ImageMagick writes, so the pictures alternate between PNG and
    // JPEG.
    const std::string name = "p" + std::to_string(i) + (i % 2 == 0 ? ".png" : ".jpg");
    const Bytes bytes = picture("b1/" + name, inputs[i]);
    for (auto size : {ResizeType::Preview24x24, ResizeType::Preview300x300}) {
      // Pushed twice on purpose: the second request wants the same file and size while the first
      // may still be running. Four pictures, two sizes and two copies make 16 requests. The
      // expected answers are worked out here, before anything runs concurrently.
      requests.push_back({name, size, expected_answer(bytes, size)});
      requests.push_back({name, size, expected_answer(bytes, size)});
    }
  }
  std::vector<runtime::JoinHandle<core::Result<std::string>>> handles;
  for (const auto& request : requests) {
    // The requests are started before any of them is joined; waiting inside this loop would run
    // them one after another.
    handles.push_back(runtime::spawn(file::testing::test_runtime(),
                                     load_image_preview(items(), "b1", {}, request.filename, preview_, request.size)));
  }
  // The coroutine uses the lambda's capture after it suspends, so the lambda object has to outlive
  // it. It does, because run finishes within the same statement that creates the temporary.
  auto joined = run([&handles]() -> boost::asio::awaitable<std::vector<core::Result<std::string>>> {
    std::vector<core::Result<std::string>> answers;
    for (auto& handle : handles) {
      auto outcome = co_await handle.join();
      auto* returned = std::get_if<runtime::Returned<core::Result<std::string>>>(&outcome);
      // A task that ended without returning becomes a failed answer instead of being left out, so
      // answers stay at the same index as their requests.
      answers.push_back(returned ? std::move(returned->value) : core::fail("the task did not return"));
    }
    co_return answers;
  }());
  ASSERT_EQ(joined.size(), requests.size());
  for (std::size_t i = 0; i < requests.size(); ++i) {
    ASSERT_TRUE(joined[i]) << requests[i].filename << ": " << joined[i].error();
    EXPECT_EQ(*joined[i], requests[i].answer) << requests[i].filename;
  }
}

TEST_F(ImagePreviewTest, ComputeStepUsesOnlyTheBytesThatWereHashed) {
  const stdfs::path path = items() / "b1/pics/red.png";
  const Bytes red = testing::read_bytes(path);
  auto hashed = archive::xxhash_cache::hash_file(path, {});
  ASSERT_TRUE(hashed) << hashed.error();
  // Keeps the path and file details of the real hash and swaps in the given hash value, so the two
  // calls below differ in nothing else.
  auto file_of = [&](std::uint64_t hash) { return archive::xxhash_cache::HashedFile{path, path, hash, hashed->file}; };
  // The hash matches the bytes on disk, so this call shows that the setup works and that the
  // refusal below is due to the altered hash.
  auto same = run(compute_preview(file_of(hashed->hash), false, ResizeType::Preview24x24));
  ASSERT_TRUE(same) << same.error().text();
  EXPECT_EQ(file::common::base64(*same), expected_answer(red, ResizeType::Preview24x24));
  // As if the file had been rewritten between the hash and the read.
  auto changed = run(compute_preview(file_of(hashed->hash ^ 1), false, ResizeType::Preview24x24));
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().text(), "Failed to read image: the file changed while it was read");
}

TEST(ImagePreviewNameTest, PsdIsTheExtensionInAnyLetterCase) {
  // The last part of the path decides, so a folder called dir.psd does not count. A name that is
  // just ".psd" is a hidden file without an extension by the rules of std::filesystem, and "psd"
  // has no dot at all.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"a.psd", true},          {"a.PSD", true},      {"a.Psd", true},
      {"dir.psd/a.png", false}, {"a.psd.png", false}, {".psd", false},
      {"a.psdx", false},        {"psd", false},       {"a.", false},
  };
  for (const auto& [name, psd] : cases) EXPECT_EQ(is_psd_name(name), psd) << name;
}

}  // namespace
}  // namespace image::preview

namespace image::preview {
namespace {

TEST(ImagePreviewArgumentTest, ResizeTypeIsReadByItsThreeNamesOnly) {
  // An empty optional means the name must be refused. The two refused ones are close to valid: one
  // has the right pattern but an unsupported size, the other differs in the case of its first
  // letter.
  const std::vector<std::pair<std::string, std::optional<ResizeType>>> cases = {
      {"Preview24x24", ResizeType::Preview24x24},
      {"Preview64x64", ResizeType::Preview64x64},
      {"Preview300x300", ResizeType::Preview300x300},
      {"Preview128x128", std::nullopt},
      {"preview64x64", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    // The size travels as a string under the key that is also passed to read_argument below; the
    // two must agree.
    const nlohmann::json payload = {{"resizeType", text}};
    auto read = model::command_args::read_argument<ResizeType>(
        model::command_args::CallArgs::json("load_image_preview", payload), "resizeType");
    if (expected) {
      ASSERT_TRUE(read) << text << ": " << read.error();
      EXPECT_EQ(*read, *expected);
    } else {
      ASSERT_FALSE(read) << text;
      // A refusal has to list the accepted names, so the caller can see what to send. The wording
      // around them is left open.
      for (const char* name : {"Preview24x24", "Preview64x64", "Preview300x300"}) {
        EXPECT_NE(read.error().find(name), std::string::npos) << read.error();
      }
    }
  }
}

}  // namespace
}  // namespace image::preview

// Writing the temporary thumbnail of a picked picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "app/commands/file/image.h"
#include "file/tests/support.h"

namespace app::commands::file::image {
namespace {

namespace stdfs = std::filesystem;
using ::file::testing::read_file;
using ::file::testing::run;
using ::file::testing::TempDir;
using ::file::testing::write_file;
using ::image::thumbnail::ThumbnailError;
using ::image::thumbnail::ThumbnailGenerator;
using ::image::thumbnail::ThumbnailResult;

// Stands in for the image worker: wraps the bytes in a RIFF/WEBP header, or refuses non-pictures.
ThumbnailGenerator wrapping_generator(std::vector<::image::definitions::ResizeType>* sizes = nullptr) {
  // The lambda keeps the raw `sizes` pointer, so the vector must outlive every call of the
  // returned generator. With the default null, nothing is recorded.
  return [sizes](std::span<const std::uint8_t> bytes,
                 ::image::definitions::ResizeType size) -> ThumbnailResult<std::vector<std::uint8_t>> {
    // The size is noted before the bytes are judged, so a refused picture leaves an entry too.
    if (sizes) sizes->push_back(size);
    std::string text(bytes.begin(), bytes.end());
    if (text.starts_with("not a picture")) {
      return std::unexpected(
          ThumbnailError{ThumbnailError::Kind::DecodeImage, "The image format could not be determined"});
    }
    // A RIFF header keeps its length in bytes 4 to 7; four dots fill that place here. The input
    // follows unchanged, so "jpeg bytes" becomes "RIFF....WEBPjpeg bytes" and the test can see
    // which bytes reached the generator.
    std::string webp = "RIFF....WEBP" + text;
    return std::vector<std::uint8_t>(webp.begin(), webp.end());
  };
}

TEST(ImportThumbnailTest, WritesANewTempFileAndAnswersItsName) {
  TempDir dir;
  write_file(dir / "pick.jpg", "jpeg bytes");
  std::vector<::image::definitions::ResizeType> sizes;
  auto first = run(import_thumbnail((dir / "pick.jpg").string(), dir / "app", wrapping_generator(&sizes)));
  // The same picture is imported again into the same folder to show that the name is new for each
  // call. This generator records nothing, so `sizes` must hold one entry, from the first call.
  auto second = run(import_thumbnail((dir / "pick.jpg").string(), dir / "app", wrapping_generator()));
  ASSERT_TRUE(first && second);
  // The form of a random UUID: the third group opens with the version digit 4 and the fourth with
  // 8, 9, a or b.
  const std::regex form("temp_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.png");
  EXPECT_TRUE(std::regex_match(*first, form)) << *first;
  EXPECT_NE(*first, *second);
  EXPECT_EQ(read_file(dir / "app/thumbnails" / *first), "RIFF....WEBPjpeg bytes");
  EXPECT_EQ(sizes, std::vector{::image::definitions::ResizeType::Preview300x300});
}

TEST(ImportThumbnailTest, FailuresAnswerAndLogTheirTexts) {
  TempDir dir;
  write_file(dir / "text.jpg", "not a picture");
  write_file(dir / "blocked/thumbnails/x", "");
  // A plain file where a parent folder is needed makes creating `filed/app/thumbnails` fail with
  // ENOTDIR, which is 20 on Linux.
  write_file(dir / "filed", "");
  // A folder with a picture's name exists, so it gets past the "File not found" answer and fails
  // only when it is read.
  stdfs::create_directories(dir / "folder.png");
  struct Case {
    std::string path;
    core::Result<stdfs::path> app;
    std::string error;
    bool logged;
  };
  // The second case pairs a refused picture with a failed app folder and expects the folder's
  // text, so the folder is settled before the picture is decoded.
  const std::vector<Case> cases = {
      {(dir / "missing.png").string(), dir / "app", "File not found: " + (dir / "missing.png").string(), true},
      {(dir / "text.jpg").string(), core::fail("No such directory"),
       "Failed to get app data directory: No such directory", true},
      {(dir / "text.jpg").string(), dir / "filed/app",
       "Failed to create thumbnails directory: Not a directory (os error 20)", false},
      {(dir / "text.jpg").string(), dir / "app",
       "Failed to import thumbnail: Failed to decode image: The image format could not be determined", true},
      {(dir / "folder.png").string(), dir / "app",
       "Failed to import thumbnail: Failed to read image: Is a directory (os error 21)", true},
  };
  for (const auto& c : cases) {
    auto& logs = ::file::testing::capture_logs();
    auto result = run(import_thumbnail(c.path, c.app, wrapping_generator()));
    ASSERT_FALSE(result) << c.error;
    EXPECT_EQ(result.error(), c.error);
    // The whole list is compared: a logged failure gives exactly one line, equal to the answered
    // text, and an unlogged one gives none.
    EXPECT_EQ(logs.take_messages(kLogTarget),
              c.logged ? std::vector<std::string>{c.error} : std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace app::commands::file::image

// The thumbnail workers on real pictures: each format the sniffer knows, orientation, the size
// rule, alpha and depth, and every way a picture can be refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "file/tests/support.h"
#include "image/thumbnail.h"
#include "image_fixtures.h"

namespace image::thumbnail {
namespace {

using definitions::ResizeType;
using testing::Bytes;
using testing::converted;
using testing::decode_webp;
using testing::Decoded;
using testing::near;
using Kind = ThumbnailError::Kind;

// googletest builds a new fixture object for each test, so dir_ is constructed per test and a name
// such as a.png has to be distinct only within one test.
class ImageWorkerTest : public ::testing::Test {
 protected:
  std::filesystem::path at(const std::string& name) const { return dir_ / name; }
  file::testing::TempDir dir_;
};

TEST_F(ImageWorkerTest, EveryDecodableFormatBecomesALosslessWebpInTheSquare) {
  // 40×30 is a 4:3 picture, so a wrong scale or swapped sides shows in the size checks below.
  const std::string blue = "-size 40x30 xc:blue";
  struct Case {
    std::string name;
    Bytes bytes;
    std::vector<int> colour;  // of the middle pixel, RGB
  };
  // The fixtures are made while this list is built, before the first row is checked. The 13
  // expected of hdr comes from linear light: 1/256 put through the sRGB curve is about 0.0497, and
  // times 255 that is 12.7. The farbfeld samples have 16 bits, so 0xffff must come out as 255.
  const std::vector<Case> cases = {
      {"png", converted(at("a.png"), blue), {0, 0, 255}},
      {"jpeg", converted(at("a.jpg"), blue), {0, 0, 255}},
      {"gif", converted(at("a.gif"), blue), {0, 0, 255}},
      {"webp", converted(at("a.webp"), blue + " -define webp:lossless=true"), {0, 0, 255}},
      {"tiff", converted(at("a.tif"), blue), {0, 0, 255}},
      {"dds", converted(at("a.dds"), blue), {0, 0, 255}},
      {"bmp", converted(at("a.bmp"), blue), {0, 0, 255}},
      {"ico", converted(at("a.ico"), blue), {0, 0, 255}},
      {"hdr", converted(at("a.hdr"), blue), {13, 13, 255}},  // the encoder leaves 1/256 of red and green
      {"exr", converted(at("a.exr"), blue), {0, 0, 255}},
      {"ppm (P6)", converted(at("a.ppm"), blue), {0, 0, 255}},
      {"pgm plain (P2)", converted(at("a.pgm"), "-size 40x30 xc:gray50 -compress none"), {128, 128, 128}},
      {"pam (P7)", converted(at("a.pam"), blue), {0, 0, 255}},
      {"farbfeld", testing::farbfeld(40, 30, 0, 0, 0xffff, 0xffff), {0, 0, 255}},
  };
  for (const auto& c : cases) {
    // Empty bytes would also be refused by the worker, as an unknown format. Checking here keeps a
    // failed conversion from looking like a decoder failure.
    ASSERT_FALSE(c.bytes.empty()) << c.name << ": the fixture was not made";
    auto webp = generate_thumbnail(c.bytes, ResizeType::Preview300x300);
    // The result is dereferenced next, which needs a value. ASSERT leaves the whole test, so the
    // rows after a failing one are not tried.
    ASSERT_TRUE(webp) << c.name << ": " << webp.error().text();
    EXPECT_TRUE(testing::is_lossless_webp(*webp)) << c.name;
    const Decoded image = decode_webp(*webp);
    // The larger side sets the scale: 300 / 40 = 7.5, and 30 × 7.5 = 225.
    EXPECT_EQ(image.width, 300) << c.name;
    EXPECT_EQ(image.height, 225) << c.name;
    auto middle = image.at(150, 112);
    // Cuts off the alpha value where the output has one, so that three values are compared with
    // three.
    middle.resize(3);
    // The tolerance of 10 leaves room for lossy inputs such as JPEG; the tests with exact inputs
    // allow 2.
    EXPECT_TRUE(near(middle, c.colour, 10)) << c.name << ": " << ::testing::PrintToString(middle);
  }
}

// QOI is decoded by qoi::decode and reaches the renderer as raw pixels, not as an encoded file.
// This covers that second way into the scaling, alpha included.
TEST_F(ImageWorkerTest, OwnReadersFeedTheSameScaling) {
  auto webp = generate_thumbnail(testing::qoi_all_operations(), ResizeType::Preview24x24);
  ASSERT_TRUE(webp) << webp.error().text();
  const Decoded image = decode_webp(*webp);
  EXPECT_EQ(image.width, 24);
  EXPECT_EQ(image.height, 4);  // 6×1 enlarged: 24 × 4
  ASSERT_EQ(image.bands, 4);
  // Each of the six source pixels becomes a block of 4×4, so the first one covers columns 0 to 3
  // and this corner is well away from its neighbour.
  EXPECT_TRUE(near(image.at(0, 0), {10, 20, 30, 255}, 2));
  EXPECT_TRUE(near(image.at(14, 2), {1, 2, 3, 128}, 2));  // the fourth pixel spans columns 12 to 15
}

// The larger side is scaled to the square's side and the other by the same ratio, whether that
// enlarges or shrinks the picture.
TEST_F(ImageWorkerTest, SizeRuleHoldsForEachSquare) {
  struct Case {
    std::string input;
    ResizeType size;
    int width, height;
  };
  // In the 1x1000 row the width would be 1 × 300 / 1000 = 0.3, yet a side never falls below one
  // pixel. 979 × 24 / 1000 = 23.496 gives 23 and 5 × 24 / 7 = 17.14 gives 17, so neither fraction
  // is rounded up.
  const std::vector<Case> cases = {
      {"-size 100x50 xc:red", ResizeType::Preview300x300, 300, 150},  // enlarged
      {"-size 1x1000 xc:red", ResizeType::Preview300x300, 1, 300},
      {"-size 300x300 xc:red", ResizeType::Preview64x64, 64, 64},
      {"-size 1000x979 xc:red", ResizeType::Preview24x24, 24, 23},
      {"-size 7x5 xc:red", ResizeType::Preview24x24, 24, 17},
  };
  for (const auto& c : cases) {
    // The rows share the name s.png; each row's bytes are already in memory when the next one
    // writes the file.
    auto webp = generate_thumbnail(converted(at("s.png"), c.input), c.size);
    ASSERT_TRUE(webp) << c.input << ": " << webp.error().text();
    const Decoded image = decode_webp(*webp);
    EXPECT_EQ(image.width, c.width) << c.input;
    EXPECT_EQ(image.height, c.height) << c.input;
  }
}

TEST_F(ImageWorkerTest, ExifOrientationTurnsTheLargePictureUpright) {
  // Stored 4000×3000, left half red and right half blue, to be shown turned 90° clockwise: the
  // stored left side becomes the top.
  Bytes jpeg = testing::with_exif_orientation(
      converted(at("turned.jpg"), "-size 2000x3000 xc:red -size 2000x3000 xc:blue +append"), 6);
  // A JPEG of 4000×3000 pixels is far larger than this, so a smaller result points at the fixture
  // and not at the worker.
  ASSERT_GT(jpeg.size(), 1000u);
  auto webp = generate_thumbnail(jpeg, ResizeType::Preview300x300);
  ASSERT_TRUE(webp) << webp.error().text();
  const Decoded image = decode_webp(*webp);
  // Upright the picture is 3000×4000, so the width is 3000 × 300 / 4000 = 225. Without the turn it
  // would be 300×225.
  EXPECT_EQ(image.width, 225);
  EXPECT_EQ(image.height, 300);
  // The size alone cannot tell a clockwise turn from a counter-clockwise one, which would put blue
  // on top. The colours meet at row 150, and rows 20 and 280 lie far from the blended edge.
  EXPECT_TRUE(near(image.at(112, 20), {254, 0, 0}, 12)) << ::testing::PrintToString(image.at(112, 20));
  EXPECT_TRUE(near(image.at(112, 280), {0, 0, 254}, 12)) << ::testing::PrintToString(image.at(112, 280));
}

TEST_F(ImageWorkerTest, AlphaIsKeptAndDeepSamplesBecomeEightBits) {
  // Left half opaque red, right half fully transparent.
  Bytes alpha = converted(at("alpha.png"), "-size 40x20 xc:none -fill red -draw 'rectangle 0,0 19,19'");
  auto webp = generate_thumbnail(alpha, ResizeType::Preview64x64);
  ASSERT_TRUE(webp) << webp.error().text();
  Decoded image = decode_webp(*webp);
  ASSERT_EQ(image.bands, 4);
  // The scale is 64 / 40 = 1.6, so the edge at column 20 moves to column 32. Columns 5 and 60 are
  // clear of the blending there.
  EXPECT_TRUE(near(image.at(5, 10), {255, 0, 0, 255}, 2));
  // Only alpha is checked, because the colour of a fully transparent pixel is not visible.
  EXPECT_EQ(image.at(60, 10)[3], 0);

  // The PNG48: prefix asks for three channels of 16 bits, which the .png name alone does not
  // settle.
  ASSERT_TRUE(testing::convert("-size 40x20 xc:'rgb(50%,20%,10%)' -depth 16 PNG48:" + at("deep.png").string()));
  Bytes deep = testing::read_bytes(at("deep.png"));
  ASSERT_GT(deep.size(), 25u);
  // The bit depth of a PNG is at offset 24, after the 8-byte signature, the chunk's length and
  // type (4 + 4) and the width and height (4 + 4).
  ASSERT_EQ(deep[24], 16) << "the fixture is not a 16-bit PNG";
  webp = generate_thumbnail(deep, ResizeType::Preview64x64);
  ASSERT_TRUE(webp) << webp.error().text();
  image = decode_webp(*webp);
  // An opaque picture must not gain an alpha channel on the way.
  EXPECT_EQ(image.bands, 3);
  // 50%, 20% and 10% of 255 are 127.5, 51 and 25.5, hence 128, 51 and 26 with a tolerance of 2.
  EXPECT_TRUE(near(image.at(10, 10), {128, 51, 26}, 2)) << ::testing::PrintToString(image.at(10, 10));
}

// The kind tells how far decoding came: DecodeImage for an unknown format, a refused header or the
// memory limit, ApplyExifOrientation once pixel data fails.
TEST_F(ImageWorkerTest, RefusalsKeepTheirKindsAndTexts) {
  // Random noise hardly compresses, so nearly the whole file is pixel data and cutting it in half
  // leaves the header complete.
  Bytes noisy = converted(at("noisy.png"), "-size 200x200 xc:gray +noise Random");
  ASSERT_GT(noisy.size(), 1000u);
  Bytes cut_png(noisy.begin(), noisy.begin() + static_cast<long>(noisy.size() / 2));
  Bytes noisy_jpeg = converted(at("noisy.jpg"), "-size 200x200 xc:gray +noise Random");
  Bytes cut_jpeg(noisy_jpeg.begin(), noisy_jpeg.begin() + static_cast<long>(noisy_jpeg.size() / 2));
  Bytes bad_header = noisy;
  // The IHDR data starts at offset 16, after 8 bytes of signature, 4 of length and 4 of type, and
  // its first four bytes are the width.
  std::fill(bad_header.begin() + 16, bad_header.begin() + 20, 0);  // IHDR width 0, its checksum now wrong
  struct Case {
    std::string name;
    Bytes bytes;
    Kind kind;
    std::string text;  // the whole text, or its start when `prefix`
    bool prefix = false;
  };
  // TGA opens with no signature, so it counts as unknown. The AVIF literal is split because the f
  // of ftyp would otherwise be read as a further hex digit of \x1c, and its length of 16 is given
  // because it contains null bytes. 30000 × 30000 pixels need 2.7 billion bytes even at three per
  // pixel, well over 512 MiB, while the 10×10 QOI passes the limit and fails only for want of
  // pixels.
  const std::vector<Case> cases = {
      {"text", testing::bytes_of("hello, this is not a picture"), Kind::DecodeImage,
       "Failed to decode image: The image format could not be determined"},
      {"empty", {}, Kind::DecodeImage, "Failed to decode image: The image format could not be determined"},
      {"tga", converted(at("a.tga"), "-size 4x4 xc:red"), Kind::DecodeImage,
       "Failed to decode image: The image format could not be determined"},
      {"avif",
       testing::bytes_of(std::string("\0\0\0\x1c"
                                     "ftypavif\0\0\0\0",
                                     16)),
       Kind::DecodeImage, "Failed to decode image: The image format AVIF is not supported"},
      {"png header refused", bad_header, Kind::DecodeImage, "Failed to decode image: ", true},
      {"png cut short", cut_png, Kind::ApplyExifOrientation, "Failed to apply EXIF orientation: ", true},
      {"jpeg cut short", cut_jpeg, Kind::ApplyExifOrientation, "Failed to apply EXIF orientation: ", true},
      {"png over the limit", testing::png_claiming(30000, 30000), Kind::DecodeImage,
       "Failed to decode image: Memory limit exceeded"},
      {"qoi over the limit", testing::qoi_header(30000, 30000, 4), Kind::DecodeImage,
       "Failed to decode image: Memory limit exceeded"},
      {"qoi cut short", testing::qoi_header(10, 10, 3), Kind::ApplyExifOrientation,
       "Failed to apply EXIF orientation: QOI pixel data ends early"},
  };
  for (const auto& c : cases) {
    auto webp = generate_thumbnail(c.bytes, ResizeType::Preview64x64);
    ASSERT_FALSE(webp) << c.name;
    EXPECT_EQ(webp.error().kind, c.kind) << c.name << ": " << webp.error().text();
    if (c.prefix) {
      EXPECT_TRUE(webp.error().text().starts_with(c.text)) << c.name << ": " << webp.error().text();
      // Text beyond the fixed start shows that a cause was passed on; its wording belongs to the
      // library and is not pinned.
      EXPECT_GT(webp.error().text().size(), c.text.size()) << c.name << ": the library's message is missing";
    } else {
      EXPECT_EQ(webp.error().text(), c.text) << c.name;
    }
  }
}

TEST_F(ImageWorkerTest, PsdCompositeBecomesTheThumbnail) {
  Bytes psd = converted(at("a.psd"), "-size 40x30 xc:none -fill red -draw 'rectangle 0,0 19,29' -depth 8");
  ASSERT_FALSE(psd.empty());
  auto webp = generate_psd_thumbnail(psd, ResizeType::Preview300x300);
  ASSERT_TRUE(webp) << webp.error().text();
  EXPECT_TRUE(testing::is_lossless_webp(*webp));
  Decoded image = decode_webp(*webp);
  EXPECT_EQ(image.width, 300);
  EXPECT_EQ(image.height, 225);
  ASSERT_EQ(image.bands, 4);
  // At a scale of 7.5 the edge at column 20 moves to column 150, so columns 30 and 270 lie well
  // inside the red and the transparent half.
  EXPECT_TRUE(near(image.at(30, 100), {255, 0, 0, 255}, 2)) << ::testing::PrintToString(image.at(30, 100));
  EXPECT_EQ(image.at(270, 100)[3], 0);

  Bytes deep = converted(at("deep.psd"), "-size 20x40 xc:'rgb(0%,50%,100%)' -depth 16");
  webp = generate_psd_thumbnail(deep, ResizeType::Preview64x64);
  ASSERT_TRUE(webp) << webp.error().text();
  image = decode_webp(*webp);
  EXPECT_EQ(image.width, 32);
  EXPECT_EQ(image.height, 64);
  // Picks out red, green and blue, so the check holds whether the output has three bands or four.
  EXPECT_TRUE(near({image.at(10, 10)[0], image.at(10, 10)[1], image.at(10, 10)[2]}, {0, 128, 255}, 2));
}

TEST_F(ImageWorkerTest, PsdRefusals) {
  Bytes psd = converted(at("b.psd"), "-size 40x30 xc:blue -depth 8");
  ASSERT_FALSE(psd.empty());
  // The composite image is the last section of a PSD, so cutting the end shortens the pixels and
  // leaves the header whole.
  Bytes cut(psd.begin(), psd.end() - 40);
  const std::vector<std::pair<Bytes, std::string>> cases = {
      {cut, "Failed to handle PSD image buffer"},
      {testing::bytes_of("not a document at all, really not"), "Failed to handle PSD loading error: InvalidSignature"},
      {converted(at("c.png"), "-size 4x4 xc:red"), "Failed to handle PSD loading error: InvalidSignature"},
  };
  for (const auto& [bytes, text] : cases) {
    auto webp = generate_psd_thumbnail(bytes, ResizeType::Preview24x24);
    ASSERT_FALSE(webp) << text;
    // Each kind has its own fixed text, so comparing the text checks the kind too.
    EXPECT_EQ(webp.error().text(), text);
  }
}

}  // namespace
}  // namespace image::thumbnail

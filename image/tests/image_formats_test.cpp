// Our own parts of the image workers: the signature sniffer, the size rule, the area filter and
// the readers of the formats the image library has no loader for.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/farbfeld.h"
#include "image/psd.h"
#include "image/qoi.h"
#include "image/resize.h"
#include "image/sniff.h"
#include "image_fixtures.h"

namespace image {
namespace {

using sniff::ImageFormat;
using testing::Bytes;
using testing::bytes_of;

// Checks the signature sniffer, the scaling arithmetic, the memory limit and the QOI, Farbfeld and
// Photoshop readers on bytes built in memory. Most tests are a table of cases and one loop: a row
// holds the input and the exact answer, and the row's name or input is printed when it fails. The
// readers get whole documents from the fixtures, which tests then cut short or overwrite at known
// offsets to reach one particular refusal. Planar Photoshop rows come from two small helpers, as a
// list for PackBits or joined for raw data. The tests share no state, so they can run in any
// order.
Bytes raw(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Signatures are compared with near misses as well as matches: RIFF alone is not WebP, an ftyp box
// with another brand is not AVIF, and seven of Farbfeld's eight letters are not enough.
TEST(ImageSniffTest, FormatComesFromTheLeadingBytesInOrder) {
  struct Case {
    std::string bytes;
    std::optional<ImageFormat> format;
  };
  // Entries with zero bytes pass an explicit length, because building a string from a plain
  // literal stops at the first zero. The ftyp literals are split in two since a hex escape takes
  // as many hex digits as follow: \x1c directly before "ftyp" would swallow the f.
  const std::vector<Case> cases = {
      {std::string("\x89PNG\r\n\x1a\n", 8) + "rest", ImageFormat::Png},
      {"\xff\xd8\xff\xe0", ImageFormat::Jpeg},
      {"GIF89a...", ImageFormat::Gif},
      {"GIF87a...", ImageFormat::Gif},
      {std::string("RIFF\x10\0\0\0WEBPVP8L", 16), ImageFormat::WebP},
      {std::string("RIFF\x10\0\0\0WAVEfmt ", 16), std::nullopt},
      {std::string("MM\0\x2a", 4), ImageFormat::Tiff},
      {std::string("II\x2a\0", 4), ImageFormat::Tiff},
      {"DDS |", ImageFormat::Dds},
      {"BM....", ImageFormat::Bmp},
      {std::string("\0\0\1\0\1\0", 6), ImageFormat::Ico},
      {"#?RADIANCE\n", ImageFormat::Hdr},
      {std::string("\0\0\0\x1c"
                   "ftypavif",
                   12),
       ImageFormat::Avif},
      {std::string("\0\0\0\x1c"
                   "ftypheic",
                   12),
       std::nullopt},
      {"\x76\x2f\x31\x01", ImageFormat::OpenExr},
      {"qoif", ImageFormat::Qoi},
      {"P1\n", ImageFormat::Pnm},
      {"P7\nWIDTH", ImageFormat::Pnm},
      {"P8\n", std::nullopt},
      {"farbfeld", ImageFormat::Farbfeld},
      {"farbfel", std::nullopt},                   // one byte short
      {std::string("\0\0\2\0", 4), std::nullopt},  // TGA has no signature
      {"hello, this is text", std::nullopt},
      {"", std::nullopt},
      // The first match wins: "BM" decides before anything later could.
      {"BMqoif", ImageFormat::Bmp},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sniff::guess_format(raw(c.bytes)), c.format) << c.bytes;
  }
}

// The longer side becomes the side of the square, up or down, and the other follows in proportion:
// 4000×3000 in 300 gives 3000 * 300 / 4000 = 225, and 100×50 grows to 300×150.
TEST(ImageResizeTest, SizeRuleKeepsTheAspectAndFillsTheSquare) {
  struct Case {
    std::uint32_t width, height, side;
    resize::Size size;
  };
  // The short side is rounded to nearest but kept at 1 or more: 1×1000 in 300 works out at 0.3 and
  // still answers 1. In the row with the largest 32-bit width, a product of width and side would
  // not fit in 32 bits.
  const std::vector<Case> cases = {
      {4000, 3000, 300, {300, 225}},
      {3000, 4000, 300, {225, 300}},
      {100, 50, 300, {300, 150}},
      {1, 1000, 300, {1, 300}},
      {1000, 1, 24, {24, 1}},
      {300, 300, 300, {300, 300}},
      {1, 1, 64, {64, 64}},
      {1000, 999, 24, {24, 24}},
      {1000, 979, 24, {24, 23}},   // 23.496 rounds down
      {1000, 1021, 24, {24, 24}},  // 23.506 rounds up
      {4294967295u, 1, 300, {300, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resize::fit_square(c.width, c.height, c.side), c.size) << c.width << "x" << c.height << " in " << c.side;
  }
}

TEST(ImageResizeTest, AreaAverageMeansTheCoveredSourcePixels) {
  // One row: 0 10 20 30 40 50 to 4 wide covers 1.5 source pixels each.
  const std::vector<float> row = {0, 10, 20, 30, 40, 50};
  // Target pixel i covers the source from 1.5 * i to 1.5 * (i + 1), and partly covered pixels
  // count by the covered share. Pixel 1 spans 1.5 to 3.0, so it takes half of 10 and the whole of
  // 20: 25 / 1.5, about 16.67.
  auto down = resize::area_average(row.data(), {6, 1}, 1, {4, 1});
  // The size is asserted before indexing, as reading past the end of the vector would be
  // undefined.
  ASSERT_EQ(down.size(), 4u);
  EXPECT_FLOAT_EQ(down[0], (0 * 1.0f + 10 * 0.5f) / 1.5f);
  EXPECT_FLOAT_EQ(down[1], (10 * 0.5f + 20 * 1.0f) / 1.5f);
  EXPECT_FLOAT_EQ(down[3], (40 * 0.5f + 50 * 1.0f) / 1.5f);

  // Enlarging two pixels to three: the middle one straddles both.
  const std::vector<float> pair = {0, 90};
  // Each target pixel covers two thirds of a source pixel. The outer two stay inside one source
  // pixel and keep its value; the middle one runs from 2/3 to 4/3, a third from either side, which
  // gives 45.
  auto up = resize::area_average(pair.data(), {2, 1}, 1, {3, 1});
  EXPECT_FLOAT_EQ(up[0], 0);
  EXPECT_FLOAT_EQ(up[1], 45);
  EXPECT_FLOAT_EQ(up[2], 90);

  // Both passes, several channels: a 2×2 block of two colours becomes their mean.
  const std::vector<float> block = {0, 100, 0, 100, 200, 100, 200, 100};  // 2 channels
  // The channels are interleaved, so the upper row is twice (0, 100) and the lower row twice (200,
  // 100). The rows differ and the columns do not, so the first channel's mean of 100 depends on
  // averaging vertically.
  auto mean = resize::area_average(block.data(), {2, 2}, 2, {1, 1});
  ASSERT_EQ(mean.size(), 2u);
  EXPECT_FLOAT_EQ(mean[0], 100);
  EXPECT_FLOAT_EQ(mean[1], 100);
}

// The limit is inclusive: 16384 * 8192 * 4 is 536870912 bytes and passes, while one more row adds
// 65536 bytes and fails. The last product is close to 2^96, more than 64 bits can hold, and must
// still be refused.
TEST(ImageDecoderTest, MemoryLimitIsExactlyHalfAGibibyte) {
  EXPECT_TRUE(pixels::within_limit(16384, 8192, 4));
  EXPECT_FALSE(pixels::within_limit(16384, 8193, 4));
  EXPECT_FALSE(pixels::within_limit(0xffffffffu, 0xffffffffu, 0xffffffffu));  // no wrap-around
}

TEST(ImageQoiTest, DecodesEveryOperation) {
  // One row is enough to pass through the different operations, and comparing the whole buffer
  // matters because QOI pixels build on earlier ones: a mistake in one operation tends to spoil
  // those after it.
  auto image = qoi::decode(testing::qoi_all_operations());
  ASSERT_TRUE(image) << image.error().text;
  EXPECT_EQ(image->width, 6u);
  EXPECT_EQ(image->height, 1u);
  EXPECT_EQ(image->channels, 4);
  EXPECT_EQ(image->data, testing::kQoiRow);
}

TEST(ImageFarbfeldTest, DecodesSixteenBitRgba) {
  // The two bytes of the first two samples differ, so a swapped byte order shows up in the
  // comparison.
  auto image = farbfeld::decode(testing::farbfeld(2, 3, 0x0102, 0x0304, 0xfffe, 0x8000));
  ASSERT_TRUE(image) << image.error().text;
  EXPECT_EQ(image->width, 2u);
  EXPECT_EQ(image->height, 3u);
  EXPECT_EQ(image->bits, 16);
  ASSERT_EQ(image->data.size(), 2u * 3 * 8);
  std::uint16_t last[4];
  // The buffer holds bytes, so the last pixel (bytes 40 to 47 of 48) is copied out instead of
  // being read through a cast pointer. Comparing the copies as 16-bit numbers requires the decoder
  // to leave samples in the machine's own byte order.
  std::memcpy(last, &image->data[image->data.size() - 8], 8);
  EXPECT_EQ(std::vector<std::uint16_t>(last, last + 4), (std::vector<std::uint16_t>{0x0102, 0x0304, 0xfffe, 0x8000}));
}

TEST(ImageDecoderTest, RefusalsSayAtWhichStage) {
  using Stage = pixels::DecodeError::Stage;
  Bytes qoi_cut = testing::qoi_all_operations();
  // The end marker takes 8 of these 14 bytes, so 6 bytes of operations go with it and the row
  // cannot be completed.
  qoi_cut.resize(qoi_cut.size() - 14);  // the end marker and the last operations
  Bytes farbfeld_cut = testing::farbfeld(4, 4, 1, 2, 3, 4);
  // One byte is missing from the last sample; the header still promises 4 * 4 * 8 = 128 bytes.
  farbfeld_cut.pop_back();
  struct Case {
    const char* name;
    // Both decoders have this signature, so a plain function pointer lets them share one table.
    std::expected<pixels::RawImage, pixels::DecodeError> (*decode)(std::span<const std::uint8_t>);
    Bytes bytes;
    Stage stage;
    std::string text;
  };
  // The stage separates a header that is refused from pixel data that runs out. The rows over the
  // limit hold just a header, so the size has to be judged before any pixels are looked for: 20000
  // * 20000 * 4 is 1.6 billion bytes, and Farbfeld at 8 bytes a pixel needs 800 million for
  // 10000×10000.
  const std::vector<Case> cases = {
      {"qoi short header", qoi::decode, bytes_of(std::string("qoif\0\0", 6)), Stage::Header, "QOI header is truncated"},
      {"qoi zero width", qoi::decode, testing::qoi_header(0, 5, 4), Stage::Header, "QOI image dimensions are zero"},
      {"qoi two channels", qoi::decode, testing::qoi_header(5, 5, 2), Stage::Header,
       "QOI channel count must be 3 or 4"},
      {"qoi over the limit", qoi::decode, testing::qoi_header(20000, 20000, 4), Stage::Header, "Memory limit exceeded"},
      {"qoi cut", qoi::decode, qoi_cut, Stage::Pixels, "QOI pixel data ends early"},
      {"farbfeld zero height", farbfeld::decode, testing::farbfeld(3, 0, 0, 0, 0, 0), Stage::Header,
       "Farbfeld image dimensions are zero"},
      {"farbfeld over the limit", farbfeld::decode, testing::farbfeld_header(10000, 10000), Stage::Header,
       "Memory limit exceeded"},
      {"farbfeld cut", farbfeld::decode, farbfeld_cut, Stage::Pixels, "Farbfeld pixel data ends early"},
  };
  for (const auto& c : cases) {
    auto result = c.decode(c.bytes);
    // Has to be an assertion that stops the test, because asking a successful result for its error
    // is undefined.
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().stage, c.stage) << c.name;
    EXPECT_EQ(result.error().text, c.text) << c.name;
  }
}

}  // namespace
}  // namespace image

namespace image {
namespace {

using testing::Bytes;

// Planar rows in file order for a document whose every channel is one value.
std::vector<Bytes> flat_planes(const std::vector<std::uint8_t>& values, std::size_t row_bytes, std::size_t height) {
  std::vector<Bytes> rows;
  for (auto value : values) {
    // The order is by plane, then by row: values 10, 20, 30 at height 2 give rows of 10, 10, 20,
    // 20, 30, 30. The rows are built as count and value, so row_bytes is a length in bytes and
    // must already allow for the sample depth.
    for (std::size_t y = 0; y < height; ++y) rows.emplace_back(row_bytes, value);
  }
  return rows;
}

// Gives the form of uncompressed image data, which has no row table. PackBits takes the separate
// rows instead, since it needs a byte count for each.
Bytes joined(const std::vector<Bytes>& rows) {
  Bytes out;
  for (const auto& row : rows) out.insert(out.end(), row.begin(), row.end());
  return out;
}

TEST(ImagePsdTest, CompositeOfEachColourModeAndDepth) {
  // The enum is unscoped so that its values convert to the document's 16-bit mode field without a
  // cast.
  enum Mode : std::uint16_t { Bitmap = 0, Grey = 1, Indexed = 2, Rgb = 3, Cmyk = 4, Duotone = 8 };
  // The palette is planar: 256 reds, then 256 greens, then 256 blues. Index 7 therefore has its
  // parts at 7, 263 and 519.
  Bytes palette(768, 0);
  palette[7] = 200;        // red of index 7
  palette[256 + 7] = 100;  // green
  palette[512 + 7] = 50;   // blue
  const float half = 0.5f;
  Bytes float_row;
  for (int x = 0; x < 2; ++x) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &half, 4);
    // Samples are stored with the highest byte first, so the float's bits are written from the top
    // down: 0.5 is 0x3f000000 and becomes 3f 00 00 00. Two pixels make a row of 8 bytes.
    for (int i = 3; i >= 0; --i) float_row.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  }
  struct Case {
    const char* name;
    Bytes document;
    std::vector<std::uint8_t> first_pixel;
  };
  // The answer is 8-bit RGBA whatever the source holds, with alpha 255 where the document has no
  // alpha channel. Deeper samples are scaled down: 0x8080 gives 128, and the float 0.5 gives
  // 127.5, rounded to 128. In CMYK, zero in the second channel is full magenta, which takes away
  // the green.
  const std::vector<Case> cases = {
      {"rgb raw",
       testing::psd_document(3, 2, 2, 8, Rgb, {}, 0, joined(flat_planes({10, 20, 30}, 2, 2))),
       {10, 20, 30, 255}},
      {"rgb with alpha packbits",
       testing::psd_document(4, 2, 2, 8, Rgb, {}, 1, testing::psd_packbits(flat_planes({10, 20, 30, 40}, 2, 2))),
       {10, 20, 30, 40}},
      {"rgb, a fifth channel is ignored",
       testing::psd_document(5, 2, 2, 8, Rgb, {}, 0, joined(flat_planes({1, 2, 3, 4, 5}, 2, 2))),
       {1, 2, 3, 4}},
      {"large document packbits",
       testing::psd_document(3, 2, 2, 8, Rgb, {}, 1, testing::psd_packbits(flat_planes({7, 8, 9}, 2, 2), 2), 2),
       {7, 8, 9, 255}},
      {"grey 16-bit",
       testing::psd_document(1, 2, 2, 16, Grey, {}, 0, joined(flat_planes({0x80}, 4, 2))),
       {128, 128, 128, 255}},
      {"grey with alpha",
       testing::psd_document(2, 2, 2, 8, Grey, {}, 0, joined(flat_planes({60, 0}, 2, 2))),
       {60, 60, 60, 0}},
      {"duotone as grey",
       testing::psd_document(1, 2, 2, 8, Duotone, {}, 0, joined(flat_planes({90}, 2, 2))),
       {90, 90, 90, 255}},
      {"rgb 32-bit float",
       testing::psd_document(3, 2, 1, 32, Rgb, {}, 0, joined({float_row, float_row, float_row})),
       {128, 128, 128, 255}},
      // CMYK is stored inverted: 255 is no ink.
      {"cmyk",
       testing::psd_document(4, 2, 2, 8, Cmyk, {}, 0, joined(flat_planes({255, 0, 255, 255}, 2, 2))),
       {255, 0, 255, 255}},
      {"cmyk half black",
       testing::psd_document(4, 2, 2, 8, Cmyk, {}, 0, joined(flat_planes({255, 255, 255, 128}, 2, 2))),
       {128, 128, 128, 255}},
      {"indexed",
       testing::psd_document(1, 2, 2, 8, Indexed, palette, 0, joined(flat_planes({7}, 2, 2))),
       {200, 100, 50, 255}},
      // 1 is black; the first pixel is the top bit.
      {"bitmap", testing::psd_document(1, 2, 2, 1, Bitmap, {}, 0, joined(flat_planes({0x80}, 1, 2))), {0, 0, 0, 255}},
  };
  for (const auto& c : cases) {
    auto composite = psd::read_composite(c.document);
    ASSERT_TRUE(composite) << c.name << ": " << composite.error();
    // Checked first, because the next line takes four bytes from the front. Widening the width to
    // size_t keeps the product from being worked out in a narrower type.
    ASSERT_EQ(composite->rgba.size(), std::size_t{composite->width} * composite->height * 4) << c.name;
    EXPECT_EQ(std::vector<std::uint8_t>(composite->rgba.begin(), composite->rgba.begin() + 4), c.first_pixel) << c.name;
  }
}

TEST(ImagePsdTest, ImageDataThatEndsEarlyGivesTheCompleteRowsOnly) {
  struct Case {
    const char* name;
    Bytes document;
    std::size_t rows;
  };
  Bytes raw_cut = testing::psd_document(3, 4, 3, 8, 3, {}, 0, joined(flat_planes({1, 2, 3}, 4, 3)));
  // Planes follow one another, so losing the tail costs just the third plane its last row. That
  // row then lacks blue and is dropped whole, though its red and green are present.
  raw_cut.resize(raw_cut.size() - 4);  // the blue plane's last row
  Bytes packed_cut = testing::psd_document(3, 4, 3, 8, 3, {}, 1, testing::psd_packbits(flat_planes({1, 2, 3}, 4, 3)));
  // Two bytes fewer leave the last packed row incomplete, with the same effect as in the raw case.
  packed_cut.resize(packed_cut.size() - 2);
  // Three channels of three rows need a table of 18 bytes and 10 are given. With the table itself
  // cut, no row is decoded.
  Bytes table_cut = testing::psd_document(3, 4, 3, 8, 3, {}, 1, Bytes(10, 0));  // 9 counts of 2 bytes needed
  const std::vector<Case> cases = {
      {"raw", raw_cut, 2},
      {"packbits", packed_cut, 2},
      {"count table", table_cut, 0},
      {"no image data", testing::psd_document(3, 4, 3, 8, 3, {}, 0, {}), 0},
  };
  for (const auto& c : cases) {
    auto composite = psd::read_composite(c.document);
    ASSERT_TRUE(composite) << c.name << ": " << composite.error();
    // A complete row is 4 pixels of 4 bytes, so two rows make 32 bytes. The early end shows in the
    // buffer's size and not as an error.
    EXPECT_EQ(composite->rgba.size(), c.rows * 4 * 4) << c.name;
  }
  // Without the compression word there is no image data at all.
  Bytes bare = testing::psd_document(3, 4, 3, 8, 3, {}, 0, {});
  // With empty image data the compression word is the last thing in the document, so dropping two
  // bytes removes exactly that word.
  bare.resize(bare.size() - 2);
  auto composite = psd::read_composite(bare);
  ASSERT_TRUE(composite);
  EXPECT_TRUE(composite->rgba.empty());
}

// The texts are compared in full, so renaming a kind or a field of an error breaks this test.
TEST(ImagePsdTest, RefusalsNameTheirKind) {
  Bytes wrong_signature = testing::psd_document(3, 2, 2, 8, 3, {}, 0, {});
  wrong_signature[0] = 'X';
  Bytes long_section = testing::psd_document(3, 2, 2, 8, 3, {}, 0, {});
  // The header takes 26 bytes, so this is the highest byte of the length that follows: 0x7f000000,
  // or 2130706432.
  long_section[26] = 0x7f;  // colour data length past the end
  struct Case {
    const char* name;
    Bytes document;
    std::string text;
  };
  // Most rows spoil one property of an otherwise acceptable document. The memory case uses version
  // 2, since 300000 rows would be refused as a dimension in version 1, where 30001 is already too
  // many. Its figure counts four bytes of output a pixel, not the three channels stored: 300000 *
  // 300000 * 4.
  const std::vector<Case> cases = {
      {"short", testing::bytes_of("8BPS"), "HeaderTooShort { length: 4 }"},
      {"signature", wrong_signature, "InvalidSignature"},
      {"version", testing::psd_document(3, 2, 2, 8, 3, {}, 0, {}, 3), "UnsupportedVersion { version: 3 }"},
      {"no channels", testing::psd_document(0, 2, 2, 8, 3, {}, 0, {}), "InvalidChannelCount { channels: 0 }"},
      {"zero width", testing::psd_document(3, 0, 2, 8, 3, {}, 0, {}), "InvalidDimensions { width: 0, height: 2 }"},
      {"too tall", testing::psd_document(3, 2, 30001, 8, 3, {}, 0, {}),
       "InvalidDimensions { width: 2, height: 30001 }"},
      {"depth", testing::psd_document(3, 2, 2, 7, 3, {}, 0, {}), "UnsupportedDepth { depth: 7 }"},
      {"bitmap at 8 bits", testing::psd_document(1, 2, 2, 8, 0, {}, 0, {}), "UnsupportedDepth { depth: 8 }"},
      {"lab", testing::psd_document(3, 2, 2, 8, 9, {}, 0, {}), "UnsupportedColorMode { mode: 9 }"},
      {"rgb with two channels", testing::psd_document(2, 2, 2, 8, 3, {}, 0, {}),
       "NotEnoughChannels { mode: \"RGB\", channels: 2 }"},
      {"palette missing", testing::psd_document(1, 2, 2, 8, 2, {}, 0, {}), "MissingPalette"},
      {"section", long_section, "SectionTooLong { section: \"color mode data\", length: 2130706432 }"},
      {"zip", testing::psd_document(3, 2, 2, 8, 3, {}, 2, {}), "UnsupportedCompression { compression: 2 }"},
      {"over the limit", testing::psd_document(3, 300000, 300000, 8, 3, {}, 0, {}, 2),
       "MemoryLimitExceeded { needed: 360000000000, limit: 536870912 }"},
  };
  for (const auto& c : cases) {
    auto composite = psd::read_composite(c.document);
    ASSERT_FALSE(composite) << c.name;
    EXPECT_EQ(composite.error(), c.text) << c.name;
  }
}

}  // namespace
}  // namespace image

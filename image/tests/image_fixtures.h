#pragma once
// Pictures for the image tests: made by ImageMagick's convert at test time, or written byte by byte
// for the formats and faults that no tool makes; and a WebP reader to look at what came out.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace image::testing {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const std::string& text);
Bytes read_bytes(const std::filesystem::path& path);

// Runs `convert <arguments>` (paths without quotes or blanks); false when it fails.
bool convert(const std::string& arguments);
// The file that `convert <input> <path>` made, read back (empty when convert failed).
Bytes converted(const std::filesystem::path& path, const std::string& input);

// A QOI file of one row holding every kind of operation; its pixels are kQoiRow.
Bytes qoi_all_operations();
extern const std::vector<std::uint8_t> kQoiRow;  // RGBA, 6 pixels
Bytes qoi_header(std::uint32_t width, std::uint32_t height, std::uint8_t channels);
Bytes farbfeld_header(std::uint32_t width, std::uint32_t height);
// Farbfeld of one colour, 16-bit samples as given.
Bytes farbfeld(std::uint32_t width, std::uint32_t height, std::uint16_t r, std::uint16_t g, std::uint16_t b,
               std::uint16_t a);

// A Photoshop document: header, colour data, empty resources and layers, then the compression
// word and `image_data` as given. `version` 2 is the large-document form.
Bytes psd_document(std::uint16_t channels, std::uint32_t width, std::uint32_t height, std::uint16_t depth,
                   std::uint16_t mode, const Bytes& color_data, std::uint16_t compression, const Bytes& image_data,
                   std::uint16_t version = 1);
// PackBits image data (row byte counts, then the rows) for planar rows given in file order.
Bytes psd_packbits(const std::vector<Bytes>& rows, std::uint16_t version = 1);

// The JPEG with an EXIF block giving `orientation`, placed right after its start marker.
Bytes with_exif_orientation(const Bytes& jpeg, std::uint16_t orientation);

// A PNG whose header claims `width` × `height` RGBA pixels (checksums right), with no real data.
Bytes png_claiming(std::uint32_t width, std::uint32_t height);

struct Decoded {
  int width = 0;
  int height = 0;
  int bands = 0;
  std::vector<std::uint8_t> pixels;  // 8-bit, interleaved
  std::vector<int> at(int x, int y) const;
};
// Reads WebP bytes back (empty on failure), and tells whether the bitstream is the lossless one.
Decoded decode_webp(const Bytes& webp);
bool is_lossless_webp(const Bytes& webp);

// True when every sample of `actual` is within `tolerance` of `expected`.
bool near(const std::vector<int>& actual, const std::vector<int>& expected, int tolerance = 6);

}  // namespace image::testing

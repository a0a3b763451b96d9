/*
 * Builds small picture files in memory for tests and reads back the WebP files that come out. The
 * builders append header fields and samples to a byte vector and check none of their arguments, so
 * a test can claim sizes or depths that the data does not back. Other inputs come from the
 * external `convert` command through a file on disk. The decoding and comparing helpers at the end
 * report failure by an empty or false result.
 */
#include "image_fixtures.h"

#include <vips/vips.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

namespace image::testing {
namespace {

// Writes the low `width` bytes of the value, most significant first: 6 at width 4 becomes 0, 0, 0,
// 6. Higher bytes are dropped silently.
void put_be(Bytes& out, std::uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

}  // namespace

// Takes a std::string so that embedded zeros survive when the caller gives the length, as the Exif
// marker below does.
Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A file that cannot be opened gives an empty vector, the same as an empty file.
Bytes read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The arguments reach the shell as they stand, so quoting is up to the caller. Output is
// discarded; a missing command shows only as false.
bool convert(const std::string& arguments) {
  const std::string command = "convert " + arguments + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// ImageMagick picks the output format from the extension of `path`. Empty when the conversion
// fails.
Bytes converted(const std::filesystem::path& path, const std::string& input) {
  if (!convert(input + " " + path.string())) return {};
  return read_bytes(path);
}

// The RGBA pixels that the stream of qoi_all_operations decodes to, one per operation; the two
// must be changed together.
const std::vector<std::uint8_t> kQoiRow = {
    10, 20, 30, 255,  // RGB
    11, 19, 30, 255,  // DIFF +1 -1 0
    14, 24, 38, 255,  // LUMA dg +5, dr-dg -2, db-dg +3
    1,  2,  3,  128,  // RGBA
    10, 20, 30, 255,  // INDEX of the first
    10, 20, 30, 255,  // RUN of one
};

Bytes qoi_header(std::uint32_t width, std::uint32_t height, std::uint8_t channels) {
  Bytes out = bytes_of("qoif");
  put_be(out, width, 4);
  put_be(out, height, 4);
  out.push_back(channels);
  out.push_back(0);
  return out;
}

Bytes qoi_all_operations() {
  Bytes out = qoi_header(6, 1, 4);
  // QOI's hash of the first pixel: 30 + 100 + 210 + 2805 = 3145, and 3145 % 64 = 9. The three
  // pixels in between hash to 7, 33 and 34, so slot 9 still holds the first pixel when INDEX reads
  // it.
  const std::size_t first_index = (10 * 3 + 20 * 5 + 30 * 7 + 255 * 11) % 64;
  // Differences are stored with a bias: DIFF adds 2, so +1, -1, 0 become 3, 1, 2; LUMA adds 32 to
  // green and 8 to the other two. RUN stores its length less one, so 0xc0 repeats once.
  const Bytes ops = {
      0xfe,
      10,
      20,
      30,                                                         // RGB
      static_cast<std::uint8_t>(0x40 | (3 << 4) | (1 << 2) | 2),  // DIFF
      static_cast<std::uint8_t>(0x80 | (5 + 32)),
      static_cast<std::uint8_t>(((-2 + 8) << 4) | (3 + 8)),  // LUMA
      0xff,
      1,
      2,
      3,
      128,                                     // RGBA
      static_cast<std::uint8_t>(first_index),  // INDEX
      0xc0,                                    // RUN of 1
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      1,  // end marker
  };
  append(out, ops);
  return out;
}

Bytes farbfeld_header(std::uint32_t width, std::uint32_t height) {
  Bytes out = bytes_of("farbfeld");
  put_be(out, width, 4);
  put_be(out, height, 4);
  return out;
}

Bytes farbfeld(std::uint32_t width, std::uint32_t height, std::uint16_t r, std::uint16_t g, std::uint16_t b,
               std::uint16_t a) {
  Bytes out = farbfeld_header(width, height);
  // Counted in 64 bits so that the product of two 32-bit sides cannot wrap. Each pixel takes 8
  // bytes.
  for (std::uint64_t i = 0; i < std::uint64_t{width} * height; ++i) {
    for (std::uint16_t sample : {r, g, b, a}) put_be(out, sample, 2);
  }
  return out;
}

// Version 1 is PSD and 2 the large-document PSB, whose layer section length takes 8 bytes instead
// of 4. Height is written before width. `image_data` goes in untouched, so its layout has to suit
// `compression`; psd_packbits gives the layout for compression 1.
Bytes psd_document(std::uint16_t channels, std::uint32_t width, std::uint32_t height, std::uint16_t depth,
                   std::uint16_t mode, const Bytes& color_data, std::uint16_t compression, const Bytes& image_data,
                   std::uint16_t version) {
  Bytes out = bytes_of("8BPS");
  put_be(out, version, 2);
  out.insert(out.end(), 6, 0);
  put_be(out, channels, 2);
  put_be(out, height, 4);
  put_be(out, width, 4);
  put_be(out, depth, 2);
  put_be(out, mode, 2);
  put_be(out, color_data.size(), 4);
  append(out, color_data);
  put_be(out, 0, 4);                     // image resources
  put_be(out, 0, version == 1 ? 4 : 8);  // layer and mask information
  put_be(out, compression, 2);
  append(out, image_data);
  return out;
}

// The byte counts of all rows come first, then the packed rows. Each row becomes a single run, so
// it must hold 1 to 128 bytes. Four equal bytes pack to 1 - 4 = -3, that is 0xfd, and the value;
// three differing bytes pack to 2 and the bytes themselves.
Bytes psd_packbits(const std::vector<Bytes>& rows, std::uint16_t version) {
  Bytes counts;
  Bytes data;
  for (const auto& row : rows) {
    Bytes packed;
    const bool same = !row.empty() && std::all_of(row.begin(), row.end(), [&](std::uint8_t b) { return b == row[0]; });
    if (same && row.size() >= 2) {
      packed.push_back(static_cast<std::uint8_t>(1 - static_cast<int>(row.size())));  // repeat run
      packed.push_back(row[0]);
    } else {
      packed.push_back(static_cast<std::uint8_t>(row.size() - 1));  // literal run
      append(packed, row);
    }
    put_be(counts, packed.size(), version == 1 ? 2 : 4);
    append(data, packed);
  }
  append(counts, data);
  return counts;
}

// The new segment goes straight after the two-byte start marker, so `jpeg` must have at least
// those two bytes.
Bytes with_exif_orientation(const Bytes& jpeg, std::uint16_t orientation) {
  // Little-endian TIFF structure: one IFD with one entry, tag 0x0112 (orientation), type SHORT.
  Bytes tiff = {'I', 'I', 0x2a, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0};
  tiff.push_back(static_cast<std::uint8_t>(orientation & 0xff));
  tiff.push_back(static_cast<std::uint8_t>(orientation >> 8));
  tiff.insert(tiff.end(), {0, 0, 0, 0, 0, 0});  // value padding, no next IFD
  Bytes app1 = {0xff, 0xe1};
  // The length counts itself and the six Exif bytes but not the marker: 2 + 6 + 26 = 34.
  put_be(app1, 2 + 6 + tiff.size(), 2);
  append(app1, bytes_of(std::string("Exif\0\0", 6)));
  append(app1, tiff);
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  append(out, app1);
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// The image data is the same eight bytes whatever size the header claims, so huge dimensions cost
// nothing to build. Checksums are computed properly, so the claimed size is not masked by a CRC
// error.
Bytes png_claiming(std::uint32_t width, std::uint32_t height) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  auto chunk = [&out](const char* type, const Bytes& data) {
    put_be(out, data.size(), 4);
    Bytes typed = bytes_of(type);
    append(typed, data);
    append(out, typed);
    // The CRC covers the type and the data but not the length field.
    put_be(out, ::crc32(0, typed.data(), static_cast<uInt>(typed.size())), 4);
  };
  Bytes header;
  put_be(header, width, 4);
  put_be(header, height, 4);
  append(header, {8, 6, 0, 0, 0});  // 8-bit RGBA
  chunk("IHDR", header);
  chunk("IDAT", {0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
  chunk("IEND", {});
  return out;
}

// Samples are interleaved by pixel: with width 4 and 3 bands, (1, 2) starts at (2 * 4 + 1) * 3 =
// 27. The coordinates must lie inside the picture.
std::vector<int> Decoded::at(int x, int y) const {
  std::vector<int> samples;
  for (int b = 0; b < bands; ++b) samples.push_back(pixels[(static_cast<std::size_t>(y) * width + x) * bands + b]);
  return samples;
}

Decoded decode_webp(const Bytes& webp) {
  static std::once_flag once;
  std::call_once(once, [] { (void)VIPS_INIT("quorvel-tests"); });
  Decoded decoded;
  VipsImage* image = nullptr;
  if (vips_webpload_buffer(const_cast<std::uint8_t*>(webp.data()), webp.size(), &image, nullptr) != 0) {
    // The library's error text accumulates across the process, so it is cleared here lest it turn
    // up in a later failure's message.
    vips_error_clear();
    return decoded;
  }
  std::size_t size = 0;
  // Loading is lazy: the pixels are decoded here, so `webp` must still be alive and damaged data
  // may fail only now. The size fields are set only on success.
  void* memory = vips_image_write_to_memory(image, &size);
  if (memory != nullptr) {
    decoded.width = image->Xsize;
    decoded.height = image->Ysize;
    decoded.bands = image->Bands;
    decoded.pixels.assign(static_cast<std::uint8_t*>(memory), static_cast<std::uint8_t*>(memory) + size);
    g_free(memory);
  }
  g_object_unref(image);
  return decoded;
}

// Accepts only the simple layout with VP8L as the first chunk. An extended file has VP8X there and
// gives false, even if its pixels are lossless.
bool is_lossless_webp(const Bytes& webp) {
  return webp.size() > 16 && std::string(webp.begin(), webp.begin() + 4) == "RIFF" &&
         std::string(webp.begin() + 8, webp.begin() + 12) == "WEBP" &&
         std::string(webp.begin() + 12, webp.begin() + 16) == "VP8L";
}

// The tolerance is inclusive and applies to each sample. Differing lengths fail, so a missing
// alpha band is noticed.
bool near(const std::vector<int>& actual, const std::vector<int>& expected, int tolerance) {
  if (actual.size() != expected.size()) return false;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (std::abs(actual[i] - expected[i]) > tolerance) return false;
  }
  return true;
}

}  // namespace image::testing

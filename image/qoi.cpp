/*
 * Decodes a QOI stream into interleaved 8-bit RGB or RGBA. After the header checks, each turn of
 * the loop writes one pixel, either repeating the last one during a run or reading an operation
 * that sets or changes it. The current pixel, a table of 64 pixels and the run counter are the
 * decoding state carried from one turn to the next.
 */
#include "image/qoi.h"

#include <array>

#include "core/bytes.h"

namespace image::qoi {
namespace {

using pixels::DecodeError;
using pixels::RawImage;

constexpr std::size_t kHeaderSize = 14;

constexpr std::uint8_t kOpRgb = 0xfe;
constexpr std::uint8_t kOpRgba = 0xff;
constexpr std::uint8_t kMask2 = 0xc0;
constexpr std::uint8_t kOpIndex = 0x00;
constexpr std::uint8_t kOpDiff = 0x40;
constexpr std::uint8_t kOpLuma = 0x80;
constexpr std::uint8_t kOpRun = 0xc0;
constexpr std::size_t kMaxRun = 62;

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// Gives a slot from 0 to 63; opaque black falls in 2805 % 64 = 53.
std::size_t hash_of(const Rgba& px) { return (px.r * 3u + px.g * 5u + px.b * 7u + px.a * 11u) % 64u; }

std::unexpected<DecodeError> header_error(std::string text) {
  return std::unexpected(DecodeError{DecodeError::Stage::Header, std::move(text)});
}

}  // namespace

std::expected<RawImage, DecodeError> decode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kHeaderSize) return header_error("QOI header is truncated");
  if (bytes[0] != 'q' || bytes[1] != 'o' || bytes[2] != 'i' || bytes[3] != 'f')
    return header_error("QOI magic is missing");
  RawImage image;
  image.width = core::bytes::be32(&bytes[4]);
  image.height = core::bytes::be32(&bytes[8]);
  const std::uint8_t channels = bytes[12];
  const std::uint8_t colorspace = bytes[13];
  if (image.width == 0 || image.height == 0) return header_error("QOI image dimensions are zero");
  if (channels != 3 && channels != 4) return header_error("QOI channel count must be 3 or 4");
  if (colorspace > 1) return header_error("QOI colour space must be 0 or 1");
  if (!pixels::within_limit(image.width, image.height, channels)) return header_error(pixels::kMemoryLimitText);
  image.channels = channels;
  image.bits = 8;

  const std::size_t count = std::size_t{image.width} * image.height;
  auto truncated = [] { return std::unexpected(DecodeError{DecodeError::Stage::Pixels, "QOI pixel data ends early"}); };
  // One byte gives at most 62 pixels (a run): a stream too short for the header's pixels fails
  // before they are allocated.
  if ((bytes.size() - kHeaderSize) * kMaxRun < count) return truncated();
  image.data.resize(count * channels);
  std::array<Rgba, 64> index{};
  Rgba px;
  std::size_t pos = kHeaderSize;
  std::size_t run = 0;
  std::uint8_t* out = image.data.data();
  for (std::size_t i = 0; i < count; ++i) {
    if (run > 0) {
      --run;
    } else {
      if (pos >= bytes.size()) return truncated();
      const std::uint8_t op = bytes[pos++];
      // The two whole-byte operations must be tested before the two-bit tags: 0xfe and 0xff carry
      // the run tag as well.
      if (op == kOpRgb) {
        if (bytes.size() - pos < 3) return truncated();
        px.r = bytes[pos];
        px.g = bytes[pos + 1];
        px.b = bytes[pos + 2];
        pos += 3;
      } else if (op == kOpRgba) {
        if (bytes.size() - pos < 4) return truncated();
        px = {bytes[pos], bytes[pos + 1], bytes[pos + 2], bytes[pos + 3]};
        pos += 4;
      } else if ((op & kMask2) == kOpIndex) {
        // The tag bits are zero, so op is itself the index, 0 to 63.
        px = index[op];
      } else if ((op & kMask2) == kOpDiff) {
        // Differences are stored plus 2, giving -2 to 1, and wrap at 256: red 255 with a
        // difference of 1 becomes 0.
        px.r = static_cast<std::uint8_t>(px.r + ((op >> 4) & 3) - 2);
        px.g = static_cast<std::uint8_t>(px.g + ((op >> 2) & 3) - 2);
        px.b = static_cast<std::uint8_t>(px.b + (op & 3) - 2);
      } else if ((op & kMask2) == kOpLuma) {
        if (pos >= bytes.size()) return truncated();
        const std::uint8_t second = bytes[pos++];
        // Red and blue are stored relative to green: 0xa5 0x93 changes green by 37 - 32 = 5, red
        // by 5 - 8 + 9 = 6 and blue by 5 - 8 + 3 = 0.
        const int dg = (op & 0x3f) - 32;
        px.r = static_cast<std::uint8_t>(px.r + dg - 8 + ((second >> 4) & 0x0f));
        px.g = static_cast<std::uint8_t>(px.g + dg);
        px.b = static_cast<std::uint8_t>(px.b + dg - 8 + (second & 0x0f));
      } else if ((op & kMask2) == kOpRun) {
        run = op & 0x3f;  // this pixel and `run` more repeat the previous one
      }
      // Needed after each operation, as later index operations look pixels up here; the repeats of
      // a run skip it since the pixel has not changed.
      index[hash_of(px)] = px;
    }
    *out++ = px.r;
    *out++ = px.g;
    *out++ = px.b;
    // With three channels alpha is not written, though it still counts in the hash.
    if (channels == 4) *out++ = px.a;
  }
  return image;
}

}  // namespace image::qoi

/*
 * Decodes a Farbfeld image into a RawImage, taking the header apart first and converting the
 * samples afterwards. A short header, bad magic, zero sides or an oversized picture stop it at the
 * header stage; missing pixel bytes stop it at the pixel stage, still before the allocation.
 */
#include "image/farbfeld.h"

#include <cstring>

#include "core/bytes.h"

namespace image::farbfeld {
namespace {

using pixels::DecodeError;
using pixels::RawImage;

constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kBytesPerPixel = 8;

std::unexpected<DecodeError> header_error(std::string text) {
  return std::unexpected(DecodeError{DecodeError::Stage::Header, std::move(text)});
}

}  // namespace

std::expected<RawImage, DecodeError> decode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kHeaderSize) return header_error("Farbfeld header is truncated");
  if (std::memcmp(bytes.data(), "farbfeld", 8) != 0) return header_error("Farbfeld magic is missing");
  RawImage image;
  image.width = core::bytes::be32(&bytes[8]);
  image.height = core::bytes::be32(&bytes[12]);
  if (image.width == 0 || image.height == 0) return header_error("Farbfeld image dimensions are zero");
  if (!pixels::within_limit(image.width, image.height, kBytesPerPixel)) return header_error(pixels::kMemoryLimitText);
  const std::size_t size = std::size_t{image.width} * image.height * kBytesPerPixel;
  // The subtraction cannot wrap because the header length was checked first. Bytes beyond the
  // promised pixels are ignored.
  if (bytes.size() - kHeaderSize < size) {
    return std::unexpected(DecodeError{DecodeError::Stage::Pixels, "Farbfeld pixel data ends early"});
  }
  image.channels = 4;
  image.bits = 16;
  image.data.resize(size);
  const std::uint8_t* in = bytes.data() + kHeaderSize;
  for (std::size_t i = 0; i < size; i += 2) {
    // Joins the pair by value, so 0x12 0x34 is 0x1234 whatever the machine, and memcpy then stores
    // it in native order.
    const auto sample = static_cast<std::uint16_t>((in[i] << 8) | in[i + 1]);
    std::memcpy(&image.data[i], &sample, 2);
  }
  return image;
}

}  // namespace image::farbfeld

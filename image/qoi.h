#pragma once
// The "Quite OK Image" format: a 14-byte header (magic "qoif", width and height as big-endian
// 32-bit numbers, 3 or 4 channels, colour space 0 or 1) and a byte stream of pixel operations.
#include <cstdint>
#include <expected>
#include <span>

#include "image/pixels.h"

namespace image::qoi {

// RGB or RGBA at 8 bits. The header is checked (dimensions, channels, memory limit) before the
// pixels are allocated; a stream that ends before the last pixel fails at the pixel stage.
std::expected<pixels::RawImage, pixels::DecodeError> decode(std::span<const std::uint8_t> bytes);

}  // namespace image::qoi

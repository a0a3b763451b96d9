#pragma once
// Farbfeld: magic "farbfeld", width and height as big-endian 32-bit numbers, then every pixel as
// four big-endian 16-bit samples (RGBA), rows from the top.
#include <cstdint>
#include <expected>
#include <span>

#include "image/pixels.h"

namespace image::farbfeld {

// RGBA at 16 bits. The header is checked (dimensions, memory limit) before the pixels are
// allocated; pixel data shorter than the header promises fails at the pixel stage.
std::expected<pixels::RawImage, pixels::DecodeError> decode(std::span<const std::uint8_t> bytes);

}  // namespace image::farbfeld

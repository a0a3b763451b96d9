#pragma once
// The composite (merged) image of a Photoshop document, PSD or PSB, read from its last section.
// Layers are not composed: documents saved without a composite image give an empty one.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace image::psd {

struct Composite {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // 8-bit RGBA, rows from the top. Only the rows that every channel of the file holds in full are
  // here: image data that ends early gives fewer than width × height × 4 bytes.
  std::vector<std::uint8_t> rgba;
};

// Colour modes: bitmap, grey, indexed, RGB, CMYK and duotone (as grey); depths 1 (bitmap), 8, 16
// and 32; raw or PackBits data. A refusal is written as its kind and details, such as
// "UnsupportedColorMode { mode: 9 }". The pixels are allocated only once the header has shown
// that they fit the decoding memory limit.
std::expected<Composite, std::string> read_composite(std::span<const std::uint8_t> bytes);

}  // namespace image::psd

// Picture sniffing and our own readers (QOI, Farbfeld, the PSD composite): any bytes in, nothing
// may crash, and what a reader allocates stays bounded by the bytes it was given, whatever the
// header claims. Also the size rule for the dimensions the bytes spell.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "image/farbfeld.h"
#include "image/psd.h"
#include "image/qoi.h"
#include "image/resize.h"
#include "image/sniff.h"

namespace {

std::uint32_t be32(std::span<const std::uint8_t> bytes, std::size_t at) {
  if (bytes.size() < at + 4) return 1;
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) | (std::uint32_t{bytes[at + 2]} << 8) |
         bytes[at + 3];
}

void check_size_rule(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return;
  for (std::uint32_t side : {24u, 64u, 300u}) {
    const auto size = image::resize::fit_square(width, height, side);
    if (size.width < 1 || size.height < 1 || size.width > side || size.height > side) __builtin_trap();
    if (std::max(size.width, size.height) != side) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  (void)image::sniff::guess_format(bytes);
  check_size_rule(be32(bytes, 0), be32(bytes, 4));

  // Each reader sees every input, not only those with its signature, so the fuzzer need not
  // find the magic first (they refuse a wrong one at once).
  if (auto image = image::qoi::decode(bytes)) {
    if (image->data.size() != std::size_t{image->width} * image->height * image->channels) __builtin_trap();
    if (image->data.size() > size * 62 * 4) __builtin_trap();
  }
  if (auto image = image::farbfeld::decode(bytes)) {
    if (image->data.size() != std::size_t{image->width} * image->height * 8 || image->data.size() > size)
      __builtin_trap();
  }
  if (auto composite = image::psd::read_composite(bytes)) {
    const std::size_t row = std::size_t{composite->width} * 4;
    if (composite->rgba.size() % row != 0 || composite->rgba.size() > row * composite->height) __builtin_trap();
    // Two packed bytes give at most 128 bytes of a row, 1024 pixels of 1-bit samples, 4 bytes each.
    if (composite->rgba.size() > size * 2048 || composite->rgba.size() > (512u << 20)) __builtin_trap();
  }
  return 0;
}

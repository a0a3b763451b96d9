/*
 * Computes decoded picture sizes with overflow-checked multiplication and compares them with the
 * shared memory limit.
 */
#include "image/pixels.h"

namespace image::pixels {

std::optional<std::uint64_t> decoded_size(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel) {
  std::uint64_t area = 0;
  std::uint64_t size = 0;
  if (__builtin_mul_overflow(width, height, &area) || __builtin_mul_overflow(area, bytes_per_pixel, &size)) {
    return std::nullopt;
  }
  return size;
}

bool within_limit(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel) {
  auto size = decoded_size(width, height, bytes_per_pixel);
  // A size that overflowed counts as too large; one exactly at the limit still passes.
  return size && *size <= kDecodeMemoryLimit;
}

}  // namespace image::pixels

/*
 * Works out preview sizes and resamples float pixels to them. Each axis gets one tap per output
 * pixel, holding the first source pixel and the weights from there on. The column taps are applied
 * to every source row, then the row taps to that intermediate picture. Channels are averaged
 * independently, so colour has to arrive premultiplied where there is alpha.
 */
#include "image/resize.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace image::resize {
namespace {

constexpr double kMaxSide = std::numeric_limits<std::uint32_t>::max();

// Clamped before the cast, because converting a double outside the 32-bit range is undefined. A
// height of 4 at ratio 0.1 gives 0.4, which rounds to 0 and becomes 1.
std::uint32_t scaled(double length, double ratio) {
  const double value = std::round(length * ratio);
  if (value < 1.0) return 1;
  if (value > kMaxSide) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

// The source pixels that output pixel `o` covers, with the part of each that it covers divided
// by the length it covers in all.
struct Tap {
  std::uint32_t first = 0;
  std::vector<float> weights;
};

// From 5 to 2 the scale is 2.5: output 0 covers 0 to 2.5 with weights 0.4, 0.4, 0.2; output 1
// starts at pixel 2 with 0.2, 0.4, 0.4. `from` must not be 0.
std::vector<Tap> taps_for(std::uint32_t from, std::uint32_t to) {
  std::vector<Tap> taps(to);
  const double scale = static_cast<double>(from) / to;
  for (std::uint32_t o = 0; o < to; ++o) {
    const double start = o * scale;
    const double end = std::min<double>((o + 1) * scale, from);
    auto first = static_cast<std::uint32_t>(std::floor(start));
    // An end on a pixel boundary leaves the next pixel out: end 2.0 gives last 1. The cap keeps
    // area_average inside the source.
    auto last = std::min(from - 1, static_cast<std::uint32_t>(std::max(std::ceil(end) - 1.0, 0.0)));
    if (last < first) last = first;
    Tap& tap = taps[o];
    tap.first = first;
    const double span = end - start;
    for (std::uint32_t i = first; i <= last; ++i) {
      const double covered = std::min<double>(end, i + 1.0) - std::max<double>(start, i);
      tap.weights.push_back(static_cast<float>(std::max(covered, 0.0) / span));
    }
  }
  return taps;
}

}  // namespace

// For 4000x3000 and side 256 the ratio is 0.064, giving 256x192.
Size fit_square(std::uint32_t width, std::uint32_t height, std::uint32_t side) {
  const double ratio = std::min(static_cast<double>(side) / width, static_cast<double>(side) / height);
  // Neither side can pass `side`, so both fit 32 bits whatever the source.
  return {scaled(width, ratio), scaled(height, ratio)};
}

std::vector<float> area_average(const float* source, Size from, std::uint32_t channels, Size to) {
  const auto columns = taps_for(from.width, to.width);
  const auto rows = taps_for(from.height, to.height);

  // Horizontal pass: every source row to the output width.
  std::vector<float> wide(std::size_t{from.height} * to.width * channels, 0.0f);
  for (std::uint32_t y = 0; y < from.height; ++y) {
    const float* in = source + std::size_t{y} * from.width * channels;
    float* out = wide.data() + std::size_t{y} * to.width * channels;
    for (std::uint32_t x = 0; x < to.width; ++x) {
      const Tap& tap = columns[x];
      float* px = out + std::size_t{x} * channels;
      for (std::size_t k = 0; k < tap.weights.size(); ++k) {
        const float* src = in + (std::size_t{tap.first} + k) * channels;
        for (std::uint32_t c = 0; c < channels; ++c) px[c] += src[c] * tap.weights[k];
      }
    }
  }

  // Vertical pass.
  const std::size_t row_length = std::size_t{to.width} * channels;
  std::vector<float> result(std::size_t{to.height} * row_length, 0.0f);
  for (std::uint32_t y = 0; y < to.height; ++y) {
    const Tap& tap = rows[y];
    float* out = result.data() + std::size_t{y} * row_length;
    for (std::size_t k = 0; k < tap.weights.size(); ++k) {
      const float* in = wide.data() + (std::size_t{tap.first} + k) * row_length;
      const float weight = tap.weights[k];
      // A row tap weighs all samples of a row alike, so pixels and channels need no separate
      // loops.
      for (std::size_t i = 0; i < row_length; ++i) out[i] += in[i] * weight;
    }
  }
  return result;
}

}  // namespace image::resize

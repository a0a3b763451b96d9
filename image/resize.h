#pragma once
// The size rule of previews and the area-averaging filter that scales to it.
#include <cstdint>
#include <vector>

namespace image::resize {

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Size&) const = default;
};

// The size that fits the square of side `side`, keeping the aspect ratio: both sides scaled by the
// smaller of side / width and side / height, rounded half away from zero, at least 1. Pictures
// smaller than the square are enlarged, so the larger side always becomes `side`. Width and
// height must not be 0.
Size fit_square(std::uint32_t width, std::uint32_t height, std::uint32_t side);

// Scales interleaved samples of `channels` per pixel from `from` to `to`: each output pixel is
// the mean of the source area it covers, source pixels that it covers partly weighted by the part
// covered (separable, horizontal pass first). Enlarging blends at most the two source pixels that
// an output pixel straddles.
std::vector<float> area_average(const float* source, Size from, std::uint32_t channels, Size to);

}  // namespace image::resize

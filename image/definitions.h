/*
 * Gives the preview sizes as an enum whose value indexes a table of side lengths, and describes
 * the enum's names for the model layer.
 */
#pragma once
// The preview sizes shared with the interface: squares of 24, 64 and 300 pixels.
#include <array>
#include <cstdint>

#include "model/describe.h"

namespace image::definitions {

enum class ResizeType { Preview24x24, Preview64x64, Preview300x300 };

// The order must match ResizeType, whose values are the indexes side_of uses: Preview64x64 is 1
// and gives 64.
inline constexpr std::array<std::uint32_t, 3> kResizeSides = {24, 64, 300};

constexpr std::uint32_t side_of(ResizeType type) { return kResizeSides[static_cast<std::size_t>(type)]; }

constexpr auto describe_type(model::describe::tag<ResizeType>) {
  using model::describe::value;
  return model::describe::enumeration<ResizeType>(
      "ResizeType", "::file::image::definitions:8:12", value(ResizeType::Preview24x24, "Preview24x24"),
      value(ResizeType::Preview64x64, "Preview64x64"), value(ResizeType::Preview300x300, "Preview300x300"));
}

}  // namespace image::definitions

#pragma once
// The program's icon at the sizes installed into the user's hicolor icon theme (256×256 and
// larger), scaled at build time from platform/icons/quorvel.png and compiled in.
#include <cstddef>
#include <span>

namespace platform::app_icons {

struct Icon {
  unsigned size = 0;                   // width and height in pixels
  std::span<const unsigned char> png;  // borrowed from the program's constant data
};

std::span<const Icon> installed_sizes();

}  // namespace platform::app_icons

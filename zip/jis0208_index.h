#pragma once
// The WHATWG index-jis0208 (generated data, see zip/tools/gen_jis0208_index.py).
#include <cstdint>

namespace zip::jis0208_index {

// The code point at `pointer`, or 0 when the index has none there.
std::uint16_t code_point(std::uint32_t pointer);

}  // namespace zip::jis0208_index

#include "logging/path_text.h"

#include <cstddef>

#include "core/utf8.h"

namespace logging {
bool is_utf8(std::string_view bytes) { return core::is_utf8(bytes); }

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = core::utf8_sequence_length(bytes, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace logging

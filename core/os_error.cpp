#include "core/os_error.h"

#include <fmt/format.h>
#include <cstring>

namespace core {

std::string os_error_text(int errnum) {
  char buffer[256];
  // GNU strerror_r: returns a pointer to the text, which may or may not be `buffer`.
  const char* text = strerror_r(errnum, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", text, errnum);
}

}  // namespace core

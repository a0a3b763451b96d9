#pragma once
// The one form of an operating-system error cause: "<strerror text> (os error N)".
#include <string>

namespace core {

std::string os_error_text(int errnum);

}  // namespace core

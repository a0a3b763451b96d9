#pragma once
// Errors are values: a result holds the value or the system's own error text.
#include <expected>
#include <string>

namespace core {

template <typename T, typename E = std::string>
using Result = std::expected<T, E>;

// Shorthand for returning an error text: `return core::fail("...")`.
inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

}  // namespace core

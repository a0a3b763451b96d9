// The stored notification-content reader over arbitrary text: it must never crash or hang, anything
// it accepts must be JSON, and what it reads must survive a write and a second read unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "model/notification.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto content = model::notification::parse_notification_content(text);
  if (!content) {
    if (content.error().empty()) std::abort();
    return 0;
  }
  if (!nlohmann::json::accept(text)) std::abort();
  const std::string written = model::notification::serialize_notification_content(*content);
  auto again = model::notification::parse_notification_content(written);
  if (!again || !(*again == *content)) std::abort();
  return 0;
}

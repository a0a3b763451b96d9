#pragma once
// The envelope both transports answer a call with: {"status":"ok","data":…} or
// {"status":"error","error":…}.
#include <string>
#include <string_view>

#include "platform/serve.h"

namespace platform::ipc {

std::string envelope(const serve::Reply& reply);
// A JSON string literal with the system's escapes.
std::string json_string(std::string_view text);

}  // namespace platform::ipc

#include "platform/ipc.h"

#include <fmt/format.h>

namespace platform::ipc {

std::string envelope(const serve::Reply& reply) {
  return reply.ok ? fmt::format(R"({{"status":"ok","data":{}}})", reply.json)
                  : fmt::format(R"({{"status":"error","error":{}}})", reply.json);
}

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<int>(c));
        else out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace platform::ipc

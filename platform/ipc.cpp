/*
 * Wraps replies in the JSON envelope and turns arbitrary bytes into text that can go inside one.
 * The envelope is built by consuming the reply: its first buffer is reused and the further pieces
 * are appended before the tail. String escaping does not check the encoding, so bytes that may be
 * malformed need lossy_utf8 first.
 */
#include "platform/ipc.h"

#include <fmt/format.h>

namespace platform::ipc {

std::string_view envelope_head(bool ok) {
  constexpr std::string_view kOk = R"({"status":"ok","data":)";
  constexpr std::string_view kError = R"({"status":"error","error":)";
  return ok ? kOk : kError;
}

std::string envelope(serve::Reply&& reply) {
  const std::string_view head = envelope_head(reply.ok);
  const std::size_t size = head.size() + reply.json_size() + kEnvelopeTail.size();
  std::string out = std::move(reply.json);
  // Writers leave room at the end as they grow, so this seldom reallocates; the insert only moves
  // the bytes up within the buffer.
  out.reserve(size);
  out.insert(0, head);
  for (auto& piece : reply.more) {
    out.append(piece);
    // Swapping with an empty string frees each piece as soon as it is copied, which keeps the peak
    // memory down; clear() would usually keep the capacity.
    std::string().swap(piece);
  }
  out.append(kEnvelopeTail);
  return out;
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
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
        // text would be escaped byte by byte.
        if (static_cast<unsigned char>(c) < 0x20)
          fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<int>(c));
        else
          out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace platform::ipc

namespace platform::ipc {

std::string lossy_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    // The length of the sequence and the range its second byte must lie in.
    std::size_t length = 0;
    // The narrowed ranges shut out overlong forms (E0, F0), surrogates (ED) and code points above
    // U+10FFFF (F4).
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
      length = 2;
    else if (lead == 0xE0)
      length = 3, low = 0xA0;
    else if (lead >= 0xE1 && lead <= 0xEC)
      length = 3;
    else if (lead == 0xED)
      length = 3, high = 0x9F;
    else if (lead >= 0xEE && lead <= 0xEF)
      length = 3;
    else if (lead == 0xF0)
      length = 4, low = 0x90;
    else if (lead >= 0xF1 && lead <= 0xF3)
      length = 4;
    else if (lead == 0xF4)
      length = 4, high = 0x8F;
    // Counts the bytes that fit. E2 82 41 stops at 2, gives one U+FFFD and resumes at 41; a stray
    // 80 has length 0 and is stepped over alone.
    std::size_t good = length == 0 ? 0 : 1;
    while (good > 0 && good < length && i + good < text.size()) {
      const unsigned char b = byte(i + good);
      const bool fits = good == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
      if (!fits) break;
      ++good;
    }
    if (length != 0 && good == length) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      out += "\xEF\xBF\xBD";  // one replacement for the longest broken start of a sequence
      i += good == 0 ? 1 : good;
    }
  }
  return out;
}

}  // namespace platform::ipc

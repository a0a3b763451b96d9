#include "model/debug.h"

#include <fmt/format.h>
#include <cstdint>

namespace model::debug {
namespace {

// Characters shown as \u{...}: controls, format characters, line/paragraph separators, the
// spaces other than U+0020, private use and non-characters. Everything else counts as printable.
bool is_invisible(uint32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;
  if (cp < 0xA0) return false;
  switch (cp) {
    case 0xA0:
    case 0xAD:
    case 0x61C:
    case 0x6DD:
    case 0x70F:
    case 0x1680:
    case 0x180E:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
    case 0xE0001: return true;
    default: break;
  }
  if (cp >= 0x600 && cp <= 0x605) return true;
  if (cp >= 0x2000 && cp <= 0x200F) return true;    // spaces, zero-width and direction marks
  if (cp >= 0x2028 && cp <= 0x202E) return true;    // separators, embeddings
  if (cp >= 0x2060 && cp <= 0x206F) return true;    // invisible operators, isolates
  if (cp >= 0xD800 && cp <= 0xF8FF) return true;    // surrogates, private use
  if (cp >= 0xFDD0 && cp <= 0xFDEF) return true;    // non-characters
  if (cp >= 0xFFF9 && cp <= 0xFFFB) return true;    // interlinear annotation
  if ((cp & 0xFFFE) == 0xFFFE) return true;         // U+xxFFFE, U+xxFFFF
  if (cp >= 0xE0020 && cp <= 0xE007F) return true;  // tags
  if (cp >= 0xF0000) return true;                   // private use planes
  return false;
}

// Decodes one UTF-8 sequence at s[i]; 0 length when the bytes are not a valid sequence.
std::size_t decode(std::string_view s, std::size_t i, uint32_t& cp) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  const std::size_t left = s.size() - i;
  const auto cont = [&](std::size_t k) { return (b(k) & 0xC0) == 0x80; };
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  if (c >= 0xC2 && c <= 0xDF && left >= 2 && cont(i + 1)) {
    cp = (c & 0x1Fu) << 6 | (b(i + 1) & 0x3Fu);
    return 2;
  }
  if (c >= 0xE0 && c <= 0xEF && left >= 3 && cont(i + 1) && cont(i + 2)) {
    cp = (c & 0x0Fu) << 12 | (b(i + 1) & 0x3Fu) << 6 | (b(i + 2) & 0x3Fu);
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4 && left >= 4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
    cp = (c & 0x07u) << 18 | (b(i + 1) & 0x3Fu) << 12 | (b(i + 2) & 0x3Fu) << 6 | (b(i + 3) & 0x3Fu);
    if (cp < 0x10000 || cp > 0x10FFFF) return 0;
    return 4;
  }
  return 0;
}

}  // namespace

void append_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (std::size_t i = 0; i < text.size();) {
    uint32_t cp = 0;
    const std::size_t len = decode(text, i, cp);
    if (len == 0) {
      fmt::format_to(std::back_inserter(out), "\\x{{{:02x}}}", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    switch (cp) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case 0: out.append("\\0"); break;
      case '\t': out.append("\\t"); break;
      case '\r': out.append("\\r"); break;
      case '\n': out.append("\\n"); break;
      default:
        if (is_invisible(cp)) {
          fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", cp);
        } else {
          out.append(text.substr(i, len));
        }
    }
    i += len;
  }
  out.push_back('"');
}

}  // namespace model::debug

/*
 * Removes whole-line "--" comments from SQL text and joins the kept lines with a single newline.
 * `strip_sql_comments` cuts the lines, and `is_comment_line` skips leading Unicode white space
 * with the help of `decode_at`. Comments after SQL on the same line stay.
 */
#include "database/schema/strip_sql_comments.h"

#include <cstdint>

namespace database::schema {
namespace {

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
  }
}

// Decodes the UTF-8 sequence at `pos`; yields its length, or 0 when it is not well formed.
size_t decode_at(std::string_view s, size_t pos, char32_t& out) {
  const auto b0 = static_cast<uint8_t>(s[pos]);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  size_t len = 0;
  char32_t c = 0;
  if ((b0 & 0xE0) == 0xC0)
    len = 2, c = b0 & 0x1F;
  else if ((b0 & 0xF0) == 0xE0)
    len = 3, c = b0 & 0x0F;
  else if ((b0 & 0xF8) == 0xF0)
    len = 4, c = b0 & 0x07;
  else
    return 0;
  if (pos + len > s.size()) return 0;
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<uint8_t>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: C2 A0 gives 2, then 0x80 | 0x20 = 0xA0, a no-break
    // space.
    c = (c << 6) | (b & 0x3F);
  }
  out = c;
  return len;
}

bool is_comment_line(std::string_view line) {
  size_t pos = 0;
  while (pos < line.size()) {
    char32_t c = 0;
    const size_t len = decode_at(line, pos, c);
    // Malformed bytes end the skipping, so such a line is kept.
    if (len == 0 || !is_white_space(c)) break;
    pos += len;
  }
  return line.substr(pos).starts_with("--");
}

}  // namespace

std::string strip_sql_comments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool first = true;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // Only a "\r" that precedes a newline is dropped.
    if (end < text.size() && line.ends_with('\r')) line.remove_suffix(1);
    start = next;
    if (is_comment_line(line)) continue;
    // Separators go before lines, so "a\n-- x\nb\n" becomes "a\nb" without a final newline.
    if (!first) out.push_back('\n');
    out.append(line);
    first = false;
  }
  return out;
}

}  // namespace database::schema

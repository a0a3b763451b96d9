#include "database/path_blob.h"

#include "core/utf8.h"

namespace database::preference {
namespace {

bool in(uint8_t b, uint8_t lo, uint8_t hi) { return b >= lo && b <= hi; }

// Length of the well-formed UTF-8 sequence at `pos` (Unicode's table of well-formed byte
// sequences: no overlong forms, no surrogates, nothing above U+10FFFF), or 0.
size_t sequence_length(std::string_view s, size_t pos) {
  auto at = [&](size_t i) { return static_cast<uint8_t>(s[pos + i]); };
  const size_t left = s.size() - pos;
  const uint8_t b0 = at(0);
  if (b0 < 0x80) return 1;
  if (in(b0, 0xC2, 0xDF)) return left >= 2 && in(at(1), 0x80, 0xBF) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (left < 3) return 0;
    const uint8_t lo = b0 == 0xE0 ? 0xA0 : 0x80;
    const uint8_t hi = b0 == 0xED ? 0x9F : 0xBF;
    return in(at(1), lo, hi) && in(at(2), 0x80, 0xBF) ? 3 : 0;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (left < 4) return 0;
    const uint8_t lo = b0 == 0xF0 ? 0x90 : 0x80;
    const uint8_t hi = b0 == 0xF4 ? 0x8F : 0xBF;
    return in(at(1), lo, hi) && in(at(2), 0x80, 0xBF) && in(at(3), 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

using core::append_utf8;

}  // namespace

std::u16string path_to_utf16(const std::filesystem::path& path) {
  const std::string& s = path.native();
  std::u16string out;
  out.reserve(s.size());
  for (size_t pos = 0; pos < s.size();) {
    const size_t len = sequence_length(s, pos);
    if (len == 0) {
      out.push_back(static_cast<char16_t>(0xDC00 + static_cast<uint8_t>(s[pos])));
      ++pos;
      continue;
    }
    char32_t c = static_cast<uint8_t>(s[pos]);
    if (len > 1) {
      c &= len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07;
      for (size_t i = 1; i < len; ++i) c = (c << 6) | (static_cast<uint8_t>(s[pos + i]) & 0x3F);
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    pos += len;
  }
  return out;
}

std::filesystem::path path_from_utf16(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xDC80 && u <= 0xDCFF) {
      out.push_back(static_cast<char>(u - 0xDC00));
    } else {
      append_utf8(out, u);  // lone surrogates outside the escape range: generalised UTF-8
    }
  }
  return std::filesystem::path(std::move(out));
}

sql::Bytes path_to_blob(const std::filesystem::path& path) {
  const std::u16string units = path_to_utf16(path);
  sql::Bytes out;
  out.reserve(units.size() * 2);
  for (char16_t u : units) {
    out.push_back(static_cast<uint8_t>(u & 0xFF));
    out.push_back(static_cast<uint8_t>(u >> 8));
  }
  return out;
}

std::filesystem::path path_from_blob(std::span<const uint8_t> bytes) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    units.push_back(static_cast<char16_t>(bytes[i] | (static_cast<unsigned>(bytes[i + 1]) << 8)));
  return path_from_utf16(units);
}

}  // namespace database::preference

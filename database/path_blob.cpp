/*
 * Converts paths to and from little-endian UTF-16 blobs. Writing goes from path bytes to UTF-16
 * units to byte pairs, and reading takes the same steps backwards. Bytes that are not valid UTF-8
 * travel as lone low surrogates, so such file names can be restored.
 */
#include "database/path_blob.h"

#include "core/utf8.h"

namespace database::preference {
namespace {

using core::append_utf8;

}  // namespace

std::u16string path_to_utf16(const std::filesystem::path& path) {
  const std::string& s = path.native();
  std::u16string out;
  out.reserve(s.size());
  for (size_t pos = 0; pos < s.size();) {
    const size_t len = core::utf8_sequence_length(s, pos);
    if (len == 0) {
      // A stray byte 0xFF becomes the unit 0xDCFF, which path_from_utf16 turns back into 0xFF.
      out.push_back(static_cast<char16_t>(0xDC00 + static_cast<uint8_t>(s[pos])));
      ++pos;
      continue;
    }
    char32_t c = core::utf8_code_point(reinterpret_cast<const uint8_t*>(s.data()) + pos, len);
    if (c >= 0x10000) {
      // U+1F600 leaves 0xF600 here and becomes the pair D83D DE00.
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
    // Pairs must be tested before escapes, because the low half of a real pair can lie in the
    // escape range: U+10080 is D800 DC80.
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
  // An odd last byte has no partner and is ignored.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    units.push_back(static_cast<char16_t>(bytes[i] | (static_cast<unsigned>(bytes[i + 1]) << 8)));
  return path_from_utf16(units);
}

}  // namespace database::preference

#pragma once
// UTF-8 in one place: the well-formed sequences (Unicode's table: no overlong forms, no
// surrogates, nothing above U+10FFFF), their code points, and the encoding of one code point.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace core {

// What starts at a byte of a text: a well-formed sequence of `length` bytes (`valid`), or the
// maximal ill-formed subpart of `length` bytes, which a decoder replaces with one U+FFFD. A
// subpart is `truncated` when it is the start of a well-formed sequence cut off by the end.
struct Utf8Sequence {
  std::size_t length = 1;
  bool valid = true;
  bool truncated = false;
};

// The sequence at bytes[i]; `i` is below bytes.size().
inline Utf8Sequence utf8_sequence_at(std::span<const std::uint8_t> bytes, std::size_t i) {
  const std::uint8_t b0 = bytes[i];
  if (b0 < 0x80) return {};
  std::size_t length = 0;
  std::uint8_t low = 0x80, high = 0xBF;  // range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return {1, false, false};
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (i + k >= bytes.size()) return {k, false, true};
    const std::uint8_t b = bytes[i + k];
    if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return {k, false, false};
  }
  return {length, true, false};
}

inline std::span<const std::uint8_t> utf8_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Length of the well-formed sequence at s[i], or 0 when none starts there.
inline std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
  const Utf8Sequence sequence = utf8_sequence_at(utf8_bytes(s), i);
  return sequence.valid ? sequence.length : 0;
}

// The code point of the well-formed sequence of `length` bytes at `p`.
inline char32_t utf8_code_point(const std::uint8_t* p, std::size_t length) {
  if (length == 1) return p[0];
  char32_t c = p[0] & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (p[k] & 0x3F);
  return c;
}

// Offset of the first byte that does not start a well-formed sequence, if any.
inline std::optional<std::size_t> first_invalid_utf8(std::string_view s) {
  const auto bytes = utf8_bytes(s);
  for (std::size_t i = 0; i < bytes.size();) {
    if (bytes[i] < 0x80) {
      ++i;
      continue;
    }
    const Utf8Sequence sequence = utf8_sequence_at(bytes, i);
    if (!sequence.valid) return i;
    i += sequence.length;
  }
  return std::nullopt;
}

inline bool is_utf8(std::string_view s) { return !first_invalid_utf8(s); }

// Appends `c` as UTF-8; lone surrogates are written in the generalised form (3 bytes), which the
// path forms rely on to keep undecodable bytes.
inline void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace core

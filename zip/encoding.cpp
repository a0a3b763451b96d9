/*
 * Turns bytes in UTF-8, UTF-16 or Shift_JIS into UTF-8 strings, putting U+FFFD where the input is
 * malformed. The UTF-8 and Shift_JIS decoders first copy the leading ASCII run and go character by
 * character only from there on, while the two UTF-16 byte orders share one template. decode looks
 * for a byte-order mark and otherwise leaves the choice of decoder to decode_without_bom. No state
 * is kept between calls, so a character split across two calls cannot be joined.
 */
#include "zip/encoding.h"

#include "core/utf8.h"

#include <cstring>

#include "zip/jis0208_index.h"

namespace zip::encoding {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

using core::append_utf8;

// Length of the ASCII run at the start of `bytes`; names are mostly ASCII, so this is the fast path.
std::size_t ascii_prefix(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    // A set high bit in any of the eight bytes stops the word loop, and the byte loop below finds
    // which one. The mask is the same in each byte, so the machine's byte order does not matter.
    if (word & 0x8080808080808080ULL) break;
  }
  while (i < bytes.size() && bytes[i] < 0x80) ++i;
  return i;
}

// The standard's UTF-8 decoder, which replaces each maximal ill-formed subpart with one U+FFFD.
// Calls `emit` per code point; returns false at the first error when `stop_on_error` is set.
template <typename Emit>
bool run_utf8(std::span<const std::uint8_t> bytes, bool stop_on_error, Emit&& emit) {
  for (std::size_t i = 0; i < bytes.size();) {
    const core::Utf8Sequence sequence = core::utf8_sequence_at(bytes, i);
    if (sequence.valid) {
      emit(core::utf8_code_point(bytes.data() + i, sequence.length));
    } else {
      if (stop_on_error) return false;
      emit(kReplacement);
    }
    i += sequence.length;
  }
  return true;
}

template <bool big_endian>
std::string run_utf16(std::span<const std::uint8_t> bytes) {
  std::string out;
  // A two-byte unit gives at most three UTF-8 bytes and a four-byte surrogate pair gives four, so
  // this is enough except for a dangling last byte.
  out.reserve(bytes.size() * 3 / 2);
  char32_t lead_surrogate = 0;
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    const char32_t unit =
        big_endian ? (char32_t{bytes[i]} << 8) | bytes[i + 1] : (char32_t{bytes[i + 1]} << 8) | bytes[i];
    if (lead_surrogate != 0) {
      const char32_t lead = lead_surrogate;
      lead_surrogate = 0;
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        append_utf8(out, 0x10000 + ((lead - 0xD800) << 10) + (unit - 0xDC00));
        continue;
      }
      append_utf8(out, kReplacement);  // the unit is then read on its own below
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      lead_surrogate = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      append_utf8(out, kReplacement);
    } else {
      append_utf8(out, unit);
    }
  }
  // A dangling byte or lead surrogate at the end gives one U+FFFD.
  if (lead_surrogate != 0 || i < bytes.size()) append_utf8(out, kReplacement);
  return out;
}

}  // namespace

bool is_ascii(std::span<const std::uint8_t> bytes) { return ascii_prefix(bytes) == bytes.size(); }

bool is_valid_utf8(std::span<const std::uint8_t> bytes) {
  const std::size_t ascii = ascii_prefix(bytes);
  if (ascii == bytes.size()) return true;
  return run_utf8(bytes.subspan(ascii), true, [](char32_t) {});
}

std::string decode_utf8(std::span<const std::uint8_t> bytes) {
  const std::size_t ascii = ascii_prefix(bytes);
  std::string out(reinterpret_cast<const char*>(bytes.data()), ascii);
  if (ascii == bytes.size()) return out;
  out.reserve(bytes.size() + 8);
  run_utf8(bytes.subspan(ascii), false, [&out](char32_t c) { append_utf8(out, c); });
  return out;
}

std::string decode_utf16le(std::span<const std::uint8_t> bytes) { return run_utf16<false>(bytes); }
std::string decode_utf16be(std::span<const std::uint8_t> bytes) { return run_utf16<true>(bytes); }

std::string decode_shift_jis(std::span<const std::uint8_t> bytes) {
  const std::size_t ascii = ascii_prefix(bytes);
  std::string out(reinterpret_cast<const char*>(bytes.data()), ascii);
  if (ascii == bytes.size()) return out;
  out.reserve(bytes.size() * 3 / 2);
  std::uint8_t lead = 0;
  std::size_t i = ascii;
  while (i < bytes.size()) {
    const std::uint8_t b = bytes[i];
    if (lead != 0) {
      const std::uint8_t l = lead;
      lead = 0;
      // 0x7F is no trail byte, so the higher ones move down by one: 0x7E counts as 62 and 0x80 as
      // 63. The lead offsets close the gap between 0x9F (30) and 0xE0 (31) in the same way.
      const unsigned offset = b < 0x7F ? 0x40 : 0x41;
      const unsigned lead_offset = l < 0xA0 ? 0x81 : 0xC1;
      if ((b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC)) {
        // Each lead byte covers 188 trail positions. For the bytes 82 A0 this is 1 * 188 + 0xA0 -
        // 0x41 = 283.
        const std::uint32_t pointer = (l - lead_offset) * 188 + b - offset;
        // These are the lead bytes F0 to F9: F0 40 gives 47 * 188 = 8836 and so U+E000, and F9 FC
        // gives 10715 and so U+E757.
        if (pointer >= 8836 && pointer <= 10715) {
          // The user-defined area maps onto the Private Use Area.
          append_utf8(out, 0xE000 - 8836 + pointer);
          ++i;
          continue;
        }
        if (const std::uint16_t code = jis0208_index::code_point(pointer); code != 0) {
          append_utf8(out, code);
          ++i;
          continue;
        }
      }
      // An ASCII trail byte is not swallowed: it is read again on its own.
      if (b >= 0x80) ++i;
      append_utf8(out, kReplacement);
      continue;
    }
    ++i;
    if (b <= 0x80) {
      append_utf8(out, b);
    } else if (b >= 0xA1 && b <= 0xDF) {
      // Half-width katakana take a single byte: 0xB1 becomes U+FF71.
      append_utf8(out, 0xFF61 - 0xA1 + b);
    } else if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
      lead = b;
    } else {
      append_utf8(out, kReplacement);
    }
  }
  if (lead != 0) append_utf8(out, kReplacement);
  return out;
}

std::string decode_without_bom(std::span<const std::uint8_t> bytes, Encoding encoding) {
  switch (encoding) {
    case Encoding::Utf8: return decode_utf8(bytes);
    case Encoding::Utf16Le: return decode_utf16le(bytes);
    case Encoding::Utf16Be: return decode_utf16be(bytes);
    case Encoding::ShiftJis: return decode_shift_jis(bytes);
  }
  // Reached only with a value outside the enumeration, as the switch handles all four.
  return {};
}

std::string decode(std::span<const std::uint8_t> bytes, Encoding fallback) {
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    return decode_utf8(bytes.subspan(3));
  }
  // The three marks differ in their first byte, so the order of these tests does not matter.
  if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return decode_utf16be(bytes.subspan(2));
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return decode_utf16le(bytes.subspan(2));
  return decode_without_bom(bytes, fallback);
}

}  // namespace zip::encoding

#pragma once
// Text decoders that follow the WHATWG Encoding Standard: UTF-8, UTF-16LE/BE and Shift_JIS.
// Decoding never fails: malformed sequences become U+FFFD. Output is always UTF-8.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zip::encoding {

enum class Encoding { Utf8, Utf16Le, Utf16Be, ShiftJis };

std::string decode_utf8(std::span<const std::uint8_t> bytes);
std::string decode_utf16le(std::span<const std::uint8_t> bytes);
std::string decode_utf16be(std::span<const std::uint8_t> bytes);
std::string decode_shift_jis(std::span<const std::uint8_t> bytes);

// Decodes `bytes` without looking for a byte-order mark.
std::string decode_without_bom(std::span<const std::uint8_t> bytes, Encoding encoding);

// The standard's "decode": a leading byte-order mark (EF BB BF, FF FE, FE FF) picks UTF-8,
// UTF-16LE or UTF-16BE and is dropped; otherwise the bytes are read in `fallback`.
std::string decode(std::span<const std::uint8_t> bytes, Encoding fallback);

// True when `bytes` are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::span<const std::uint8_t> bytes);
bool is_ascii(std::span<const std::uint8_t> bytes);

inline std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace zip::encoding

#pragma once
// What an entry's name is: the bytes with their UTF-8 mark, the decoded text, and whether it
// names a folder.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zip::entry_name {

// A version-1 Info-ZIP Unicode Path extra field (header id 0x7075).
struct UnicodePath {
  std::uint32_t stored_name_crc32 = 0;
  std::span<const std::uint8_t> name;
};

struct EntryName {
  std::string text;                // UTF-8 text; for a UTF-8-marked name exactly its bytes
  bool utf8 = false;               // the UTF-8 mark
  bool from_unicode_path = false;  // the text came from the Unicode Path field
};

// The UTF-8 mark is set when flag bit 11 is set and the stored name is valid UTF-8; or, without
// bit 11, when a Unicode Path field's CRC-32 matches the stored name and its name is valid UTF-8
// (that name then replaces the stored one); or when the stored name is plain ASCII. Any other
// name is decoded as Shift_JIS after byte-order-mark sniffing; decoding never fails.
EntryName decode(std::span<const std::uint8_t> stored, std::uint16_t flags,
                 const std::optional<UnicodePath>& unicode_path);

// The text `decode` gives, without a string of its own where it needs none: a view of the stored
// bytes or of the Unicode Path name, or of `scratch` holding the decoded text.
std::string_view decode_view(std::span<const std::uint8_t> stored, std::uint16_t flags,
                             const std::optional<UnicodePath>& unicode_path, std::string& scratch);

// A UTF-8 name is a folder when it ends with "/"; a decoded raw name when it ends with "/" or "\"
// (which becomes "/" once normalised).
bool is_directory(const EntryName& name);

// The relative path form: every "\" turned into "/".
std::string normalize(std::string_view text);

}  // namespace zip::entry_name

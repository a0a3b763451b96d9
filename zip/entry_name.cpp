/*
 * Chooses which bytes of an entry carry its name and gives that name as UTF-8 text. source_of
 * makes the choice both for decode, which returns its own copy, and for decode_view, which fills
 * scratch only when the stored bytes need decoding, so the two agree on the text.
 */
#include "zip/entry_name.h"

#include <zlib.h>

#include <algorithm>

#include "zip/encoding.h"

namespace zip::entry_name {
namespace {

constexpr std::uint16_t kLanguageEncodingFlag = 1u << 11;

std::string_view view_of(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

enum class Source { Stored, UnicodePath, Decoded };

// Which bytes the name's text is: the stored ones, the Unicode Path field's, or neither (then the
// stored bytes are decoded as Shift_JIS).
Source source_of(std::span<const std::uint8_t> stored, std::uint16_t flags,
                 const std::optional<UnicodePath>& unicode_path) {
  // With the flag set the Unicode Path field is ignored, and marked bytes that are not valid UTF-8
  // go on to be decoded. Without it, the field counts only if its CRC-32 matches the stored name,
  // which passes over one left behind by a rename.
  if (flags & kLanguageEncodingFlag) {
    if (encoding::is_valid_utf8(stored)) return Source::Stored;
  } else if (unicode_path && unicode_path->stored_name_crc32 == crc32_z(0, stored.data(), stored.size()) &&
             encoding::is_valid_utf8(unicode_path->name)) {
    return Source::UnicodePath;
  }
  if (encoding::is_ascii(stored)) return Source::Stored;
  return Source::Decoded;
}

}  // namespace

EntryName decode(std::span<const std::uint8_t> stored, std::uint16_t flags,
                 const std::optional<UnicodePath>& unicode_path) {
  switch (source_of(stored, flags, unicode_path)) {
    case Source::Stored: return {std::string(view_of(stored)), true, false};
    case Source::UnicodePath: return {std::string(view_of(unicode_path->name)), true, true};
    case Source::Decoded: break;
  }
  return {encoding::decode(stored, encoding::Encoding::ShiftJis), false, false};
}

// The view points into the chosen input or into scratch, so it lasts no longer than that, and
// another call with the same scratch may invalidate it.
std::string_view decode_view(std::span<const std::uint8_t> stored, std::uint16_t flags,
                             const std::optional<UnicodePath>& unicode_path, std::string& scratch) {
  switch (source_of(stored, flags, unicode_path)) {
    case Source::Stored: return view_of(stored);
    case Source::UnicodePath: return view_of(unicode_path->name);
    case Source::Decoded: break;
  }
  scratch = encoding::decode(stored, encoding::Encoding::ShiftJis);
  return scratch;
}

bool is_directory(const EntryName& name) {
  if (name.text.empty()) return false;
  // The text is already decoded, so a 0x5C that was the second byte of a Shift_JIS character is
  // not taken for a backslash.
  const char last = name.text.back();
  return last == '/' || (!name.utf8 && last == '\\');
}

std::string normalize(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

}  // namespace zip::entry_name

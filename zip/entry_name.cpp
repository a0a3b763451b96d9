#include "zip/entry_name.h"

#include <zlib.h>

#include <algorithm>

#include "zip/encoding.h"

namespace zip::entry_name {
namespace {

constexpr std::uint16_t kLanguageEncodingFlag = 1u << 11;

std::string text_of(std::span<const std::uint8_t> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

EntryName decode(std::span<const std::uint8_t> stored, std::uint16_t flags,
                 const std::optional<UnicodePath>& unicode_path) {
  if (flags & kLanguageEncodingFlag) {
    if (encoding::is_valid_utf8(stored)) return {text_of(stored), true, false};
  } else if (unicode_path && unicode_path->stored_name_crc32 == crc32_z(0, stored.data(), stored.size()) &&
             encoding::is_valid_utf8(unicode_path->name)) {
    return {text_of(unicode_path->name), true, true};
  }
  if (encoding::is_ascii(stored)) return {text_of(stored), true, false};
  return {encoding::decode(stored, encoding::Encoding::ShiftJis), false, false};
}

bool is_directory(const EntryName& name) {
  if (name.text.empty()) return false;
  const char last = name.text.back();
  return last == '/' || (!name.utf8 && last == '\\');
}

std::string normalize(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

}  // namespace zip::entry_name

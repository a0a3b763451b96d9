#pragma once
// The stored form of a file-system path: its UTF-16 code units, each as two bytes, low byte first.
//
// Linux paths are bytes, not necessarily UTF-8. They map to UTF-16 losslessly: valid UTF-8
// sequences become their code points, and every byte that does not decode becomes the lone
// surrogate U+DC80..U+DCFF (the "surrogateescape" mapping), which maps back to that byte. Any
// Linux path therefore survives a save and a load exactly. A stored lone surrogate outside that
// range (written on another system) has no byte of its own and comes back as its generalised
// UTF-8 form.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "database/sql/value.h"

namespace database::preference {

std::u16string path_to_utf16(const std::filesystem::path& path);
std::filesystem::path path_from_utf16(std::u16string_view units);

// Cannot fail.
sql::Bytes path_to_blob(const std::filesystem::path& path);
// Cannot fail: a last byte without a partner is ignored; an empty BLOB gives the empty path.
std::filesystem::path path_from_blob(std::span<const uint8_t> bytes);

}  // namespace database::preference

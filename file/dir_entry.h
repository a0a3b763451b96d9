#pragma once
// The order of a folder listing: folders first, then by lower-cased name as UTF-8 bytes.
#include <compare>
#include <string>
#include <string_view>
#include <vector>

#include "model/dir_entry.h"

namespace file::dir_entry {

using model::dir_entry::DirEntry;

// The full Unicode lower-case mapping, independent of the locale: one character may become
// several (U+0130 becomes "i" and U+0307), and a capital sigma at the end of a word becomes a final
// small sigma. The input is UTF-8; an invalid byte becomes U+FFFD.
std::string to_lowercase(std::string_view text);

// Folders before everything else; then the lower-cased names compared as bytes, a prefix first.
std::weak_ordering compare_dir_entries(const DirEntry& a, const DirEntry& b);

// A stable sort by compare_dir_entries: equal entries keep their listing order.
void sort_dir_entries(std::vector<DirEntry>& entries);

}  // namespace file::dir_entry

#pragma once
// How a path's last name splits into stem and extension.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace file::names {

// The last component of a path, ignoring trailing separators and "." components; none for a root,
// an empty path, or a path that ends in "..".
std::optional<std::string> file_name(const std::filesystem::path& path);

// The usual rule for a name: the text after the last "."; none when the name is "..", has no ".",
// or has its only "." in the first place (".gitignore"). A name ending in "." has the empty
// extension, which is present.
std::optional<std::string> extension(std::string_view name);
// The name without its extension and the "." before it; the whole name when it has none.
std::string file_stem(std::string_view name);

// The counter form of a taken name: "stem (n).extension", or "stem (n)" without an extension.
std::string numbered_name(std::string_view stem, const std::optional<std::string>& extension, unsigned long long n);

// True for a name that stays one entry inside its folder: not empty, not "." or "..", without
// "/" and without NUL.
bool is_plain_name(std::string_view name);

// The refusal of a path that holds NUL, followed by the path: the system would end the path at
// the NUL and reach another entry than the one named.
inline constexpr const char* kNulRefusal = "Path contains a NUL byte: ";
bool holds_nul(std::string_view text);

}  // namespace file::names

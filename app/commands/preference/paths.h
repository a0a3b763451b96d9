#pragma once
// Item directory paths compared as paths, never as text: by their components, where repeated and
// trailing separators and "." components (but a leading one of a relative path) do not count and
// ".." stays a component of its own. Names compare byte for byte.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace app::commands::preference::paths {

// "/" first for an absolute path, then the names.
std::vector<std::string_view> components(std::string_view path);

bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b);
// True when `path`'s components begin with all of `prefix`'s (equal paths included).
bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& prefix);
// The path without its last name; none for the root and the empty path. One relative name has the
// empty path as parent.
std::optional<std::filesystem::path> parent(const std::filesystem::path& path);

}  // namespace app::commands::preference::paths

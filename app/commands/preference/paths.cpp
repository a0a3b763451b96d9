/*
 * Splits paths into components and compares those, so that /a//b/ equals /a/b and /a/bc is not
 * below /a/b. Everything works on the text alone: no link is resolved and the disk is never asked.
 */
#include "app/commands/preference/paths.h"

#include <algorithm>
#include <string>

namespace app::commands::preference::paths {

// The views point into the caller's text, which must outlive them.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  if (path.starts_with('/')) out.emplace_back("/");
  std::size_t at = 0;
  while (at < path.size()) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    const std::string_view name = path.substr(at, end - at);
    const bool leading = out.empty();
    // A leading "." is kept: "./a/./b/" gives ".", "a", "b", while "/./a" gives "/", "a".
    if (!name.empty() && (name != "." || leading)) out.push_back(name);
    at = end + 1;
  }
  return out;
}

bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b) {
  return components(a.native()) == components(b.native());
}

bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& prefix) {
  const auto whole = components(path.native());
  const auto head = components(prefix.native());
  return head.size() <= whole.size() && std::equal(head.begin(), head.end(), whole.begin());
}

std::optional<std::filesystem::path> parent(const std::filesystem::path& path) {
  auto parts = components(path.native());
  if (parts.empty() || parts.back() == "/") return std::nullopt;
  parts.pop_back();
  std::string out;
  for (const auto& part : parts) {
    if (part == "/") {
      out = "/";
      continue;
    }
    // No separator follows the root, so /a/b gives /a, not //a.
    if (!out.empty() && out.back() != '/') out += '/';
    out += part;
  }
  return std::filesystem::path(out);
}

}  // namespace app::commands::preference::paths

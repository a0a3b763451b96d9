/*
 * Works on the text of names and never asks the file system. file_stem cuts exactly what extension
 * finds plus one ".", so stem, "." and extension joined again give the name back.
 */
#include "file/names.h"

#include <fmt/format.h>

namespace file::names {

// For "a/b/./" the first round strips the slash, sees "." and cuts it, leaving "a/b/"; the second
// round strips that slash and returns "b".
std::optional<std::string> file_name(const std::filesystem::path& path) {
  std::string_view text = path.native();
  for (;;) {
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    const auto slash = text.rfind('/');
    std::string_view last = slash == std::string_view::npos ? text : text.substr(slash + 1);
    if (last == "..") return std::nullopt;
    if (last != ".") return std::string(last);
    text.remove_suffix(last.size());
  }
}

std::optional<std::string> extension(std::string_view name) {
  if (name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return std::string(name.substr(dot + 1));
}

std::string file_stem(std::string_view name) {
  auto ext = extension(name);
  if (!ext) return std::string(name);
  // "a.tar.gz" has the extension "gz", so 8 - 2 - 1 = 5 characters stay: "a.tar".
  return std::string(name.substr(0, name.size() - ext->size() - 1));
}

std::string numbered_name(std::string_view stem, const std::optional<std::string>& extension, unsigned long long n) {
  if (extension) return fmt::format("{} ({}).{}", stem, n, *extension);
  return fmt::format("{} ({})", stem, n);
}

bool is_plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace file::names

/*
 * Builds shell command lines for the tests, runs them through std::system, and renders a file tree
 * as one comparable string.
 */
#include "archive_tools.h"

#include <cstdlib>

namespace archive::testing {

std::string quote(const std::filesystem::path& path) {
  std::string out = "'";
  for (char c : path.native()) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the string is closed, an escaped quote
      // added and the string reopened: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

bool sh(const std::filesystem::path& folder, const std::string& command) {
  const std::string line = "cd " + quote(folder) + " && (" + command + ") >/dev/null 2>&1";
  return std::system(line.c_str()) == 0;
}

std::string shape(const file::common::FileTree& tree) {
  std::string out;
  for (std::size_t i = 0; i < tree.size(); ++i) {
    if (i) out += ",";
    out += "'" + tree[i].filename + "'";
    if (tree[i].preview_png_base64) out += "=" + *tree[i].preview_png_base64;
    if (!tree[i].children.empty()) out += "[" + shape(tree[i].children) + "]";
  }
  return out;
}

}  // namespace archive::testing

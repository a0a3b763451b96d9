#include "archive_tools.h"

#include <cstdlib>

namespace file::testing {

std::string quote(const std::filesystem::path& path) {
  std::string out = "'";
  for (char c : path.native()) {
    if (c == '\'') {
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

}  // namespace file::testing

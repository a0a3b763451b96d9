#pragma once
// Temporary folders for the tests and benchmarks: a fresh folder under the system's temporary
// folder, and one that is removed with everything in it when it goes.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace testing_support {

// A new empty folder "<prefix>-XXXXXX" under the system's temporary folder; the process ends when
// none can be made, since no test can run without it.
inline std::filesystem::path make_temp_dir(std::string_view prefix = "quorvel-test") {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).native();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return std::filesystem::path(std::move(pattern));
}

class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "quorvel-test") : path_(make_temp_dir(prefix)) {}
  // A test may have taken rights away from folders inside: they are given back first.
  ~TempDir() {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      std::error_code ignored;
      if (it->is_directory(ignored) && !it->is_symlink(ignored))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& rest) const { return path_ / rest; }

 private:
  std::filesystem::path path_;
};

}  // namespace testing_support

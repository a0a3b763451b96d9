#include "file/common.h"

#include <cerrno>
#include <optional>
#include <system_error>

#include "core/os_error.h"
#include "file/fs.h"
#include "file/names.h"

namespace file::common {

namespace stdfs = std::filesystem;

core::Result<stdfs::path> reserve_first_free(const stdfs::path& folder, const std::string& first,
                                             const std::function<std::string(unsigned long long)>& candidate,
                                             Reserve reserve) {
  auto create = [reserve](const stdfs::path& path) {
    return reserve == Reserve::File ? fs::create_new_file(path) : fs::create_new_directory(path);
  };
  stdfs::path path = folder / first;
  int error = create(path);
  for (unsigned long long n = 1; error == EEXIST; ++n) {
    path = folder / candidate(n);
    error = create(path);
  }
  if (error != 0) return core::fail(core::os_error_text(error));
  return path;
}

core::Result<stdfs::path> unique_file_path(const stdfs::path& folder, std::string_view name, bool ignore_extension,
                                           Reserve reserve) {
  if (!names::is_plain_name(name)) return core::fail("Invalid file name: " + std::string(name));
  std::error_code error;
  stdfs::create_directories(folder, error);
  if (error) return core::fail(fs::error_text(error));

  std::string stem(name);
  std::optional<std::string> extension;
  if (const auto dot = name.rfind('.'); !ignore_extension && dot != std::string_view::npos) {
    stem = std::string(name.substr(0, dot));
    extension = std::string(name.substr(dot + 1));
  }
  auto candidate = [&](unsigned long long n) { return names::numbered_name(stem, extension, n); };
  return reserve_first_free(folder, std::string(name), candidate, reserve);
}

}  // namespace file::common

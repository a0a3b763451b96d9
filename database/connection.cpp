#include "database/connection.h"

#include <system_error>

#include "core/os_error.h"

namespace database::connection {

sql::ConnectOptions connect_options(const std::filesystem::path& path) {
  // Debian's SQLite treats a file name that begins with "file:" as a URI; an absolute path never
  // does, so the name reaches the file system unchanged.
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return sql::ConnectOptions{.filename = ec ? path : absolute};
}

core::Result<sql::Pool> create_pool(const sql::ConnectOptions& options) { return sql::Pool::create(options); }

core::Result<sql::Pool> open_database(const std::filesystem::path& path) {
  const std::filesystem::path folder = path.parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    const bool exists = std::filesystem::exists(folder, ec);
    if (ec) return core::fail(core::os_error_text(ec.value()));
    if (!exists && !std::filesystem::create_directories(folder, ec) && ec)
      return core::fail(core::os_error_text(ec.value()));
  }
  return create_pool(connect_options(path));
}

}  // namespace database::connection

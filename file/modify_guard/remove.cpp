#include "file/modify_guard/remove.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/os_error.h"
#include "file/fs.h"
#include "file/modify_guard/guard.h"
#include "file/modify_guard/network_drive.h"
#include "file/trash.h"
#include "logging/path_text.h"
#include "runtime/blocking.h"

namespace file::modify_guard {
namespace {

namespace stdfs = std::filesystem;

// The real location of `path`, which must be the root itself or lie inside the real root. The
// guard has already compared the texts; this catches links and ".." that the texts hide.
core::Result<stdfs::path> real_inside(const stdfs::path& path, const stdfs::path& root) {
  auto absolute_path = make_absolute(path);
  auto absolute_root = make_absolute(root);
  auto location = fs::real_location(path);
  if (!location) return core::fail(location.error());
  if (absolute_path && absolute_root && *absolute_path == *absolute_root) return location;
  auto real_root = fs::real_path(root);
  if (!real_root) return core::fail(real_root.error());
  if (!fs::within(*location, *real_root)) {
    return core::fail("Path " + logging::path_text(*location) + " is not a child of " + logging::path_text(*real_root));
  }
  return location;
}

}  // namespace

core::Result<void> remove_entry(const stdfs::path& path) {
  auto st = fs::metadata(path, false);
  if (st && S_ISDIR(st->st_mode)) {
    std::error_code error;
    stdfs::remove_all(path, error);
    if (error) return core::fail(fs::error_text(error));
    return {};
  }
  if (::unlink(path.c_str()) != 0) return core::fail(core::os_error_text(errno));
  return {};
}

boost::asio::awaitable<core::Result<void>> delete_path(stdfs::path path, stdfs::path root) {
  if (auto guarded = ensure_child_path(root, path); !guarded) co_return core::fail(guarded.error());
  int error = 0;
  auto st = fs::metadata(path, false, &error);
  // Only a path that is not there counts as already deleted; any other failure (a link loop, a
  // name too long, no access) is the caller's to see.
  if (!st && (error == ENOENT || error == ENOTDIR)) co_return core::Result<void>{};
  if (!st) co_return core::fail(core::os_error_text(error));
  auto location = real_inside(path, root);
  if (!location) co_return core::fail(location.error());

  // The entry lives on its parent's file system, whatever a link there points to.
  const stdfs::path probe = S_ISLNK(st->st_mode) ? location->parent_path() : *location;
  const stdfs::path target = *location;
  core::Result<void> outcome;
  if (is_network_drive(probe)) {
    auto job = [&target] { return remove_entry(target); };
    outcome = co_await runtime::blocking(std::move(job));
  } else {
    auto job = [&target] { return trash::move_to_trash(target); };
    outcome = co_await runtime::blocking(std::move(job));
  }
  co_return outcome;
}

boost::asio::awaitable<core::Result<void>> remove_path(stdfs::path path, stdfs::path root) {
  if (auto guarded = ensure_child_path(root, path); !guarded) co_return core::fail(guarded.error());
  stdfs::path target = path;
  if (fs::exists(path, false)) {
    auto location = real_inside(path, root);
    if (!location) co_return core::fail(location.error());
    target = *location;
  }
  auto job = [&target] { return remove_entry(target); };
  core::Result<void> outcome = co_await runtime::blocking(std::move(job));
  co_return outcome;
}

}  // namespace file::modify_guard

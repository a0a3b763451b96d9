/*
 * Builds paths below an item's folder and tests names and places. Composing checks nothing, so the
 * tests are separate calls for the caller to make. The two containment tests differ at a
 * last-place link: resolves_inside judges where it leads, really_inside where the link itself
 * stands.
 */
#include "file/item_path.h"

#include <system_error>

#include "file/fs.h"
#include "file/names.h"

namespace file::item_path {

namespace stdfs = std::filesystem;

std::string join_names(const std::vector<std::string>& names) {
  std::string joined;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) joined += '/';
    joined += names[i];
  }
  return joined;
}

stdfs::path compose_item_path(const stdfs::path& item_directory, std::string_view id,
                              const std::vector<std::string>& workdir, const std::optional<std::string>& last_name) {
  stdfs::path path = item_directory / stdfs::path(id);
  // With no folder names this appends an empty path: "/items/7" becomes "/items/7/", and a last
  // name "a" then gives "/items/7/a".
  path /= stdfs::path(join_names(workdir));
  if (last_name) path /= stdfs::path(*last_name);
  return path;
}

bool all_plain(std::string_view id, const std::vector<std::string>& names) {
  if (!names::is_plain_name(id)) return false;
  for (const auto& name : names) {
    if (!names::is_plain_name(name)) return false;
  }
  return true;
}

bool any_nul(std::string_view id, const std::vector<std::string>& names, const std::optional<std::string>& last_name) {
  if (names::holds_nul(id) || (last_name && names::holds_nul(*last_name))) return true;
  for (const auto& name : names) {
    if (names::holds_nul(name)) return true;
  }
  return false;
}

core::Result<bool> resolves_inside(const stdfs::path& path, const stdfs::path& folder) {
  std::error_code error;
  // The folder is resolved too; if it were reached through a link, a real path would not begin
  // with its written form.
  const stdfs::path real_folder = stdfs::weakly_canonical(folder, error);
  if (error) return core::fail(fs::error_text(error));
  const stdfs::path real_path = stdfs::weakly_canonical(path, error);
  if (error) return core::fail(fs::error_text(error));
  return fs::within(real_path, real_folder);
}

bool really_inside(const stdfs::path& target, const stdfs::path& folder, bool allow_equal) {
  auto real_target = fs::real_location(target);
  auto real_folder = fs::real_path(folder);
  if (!real_target || !real_folder) return false;
  if (!fs::within(*real_target, *real_folder)) return false;
  // Each lying within the other means they are equal, so this refuses the folder itself unless
  // equality is allowed.
  return allow_equal || !fs::within(*real_folder, *real_target);
}

}  // namespace file::item_path

/*
 * Walks one folder through its open descriptor and unlinks the matching regular files as it meets
 * them. Errors inside the loop are stored and break out of it, so the handle is closed in one
 * place.
 */
#include "file/thumbnails_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "core/os_error.h"
#include "file/fs.h"

namespace file::thumbnails_folder {

core::Result<void> clean_temp_thumbnails(const std::filesystem::path& app_data_dir) {
  const auto folder = app_data_dir / kFolderName;
  if (!fs::exists(folder, true)) return {};
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return core::fail(core::os_error_text(errno));
  core::Result<void> outcome;
  for (;;) {
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) outcome = core::fail(core::os_error_text(errno));
      break;
    }
    std::string_view name = entry->d_name;
    if (!name.starts_with(kTempPrefix)) continue;
    bool is_file = entry->d_type == DT_REG;
    // Some file systems do not fill in d_type. The stat does not follow links, so a link is still
    // no regular file.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st{};
      if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        outcome = core::fail(core::os_error_text(errno));
        break;
      }
      is_file = S_ISREG(st.st_mode);
    }
    if (!is_file) continue;
    if (::unlinkat(::dirfd(dir), entry->d_name, 0) != 0) {
      outcome = core::fail(core::os_error_text(errno));
      break;
    }
  }
  ::closedir(dir);
  return outcome;
}

}  // namespace file::thumbnails_folder

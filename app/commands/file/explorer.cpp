/*
 * Lists, reveals and deletes what lies in an item's folder. Listing and deletion first test the
 * names as text, then where the path really leads, and touch the entries only after both tests
 * pass. For a listing, read_folder collects the raw names, read_metadata fills in the metadata in
 * the same vector, and the records are built from that. Jobs sent to the blocking pool capture
 * local paths by reference, which holds only because each coroutine awaits its job before it
 * returns.
 */
#include "app/commands/file/explorer.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <thread>

#include "core/os_error.h"
#include "file/dir_entry.h"
#include "file/fs.h"
#include "file/item_path.h"
#include "file/modify_guard/guard.h"
#include "file/modify_guard/remove.h"
#include "file/names.h"
#include "file/reveal.h"
#include "logging/log.h"
#include "logging/path_text.h"
#include "model/debug.h"
#include "runtime/blocking.h"

namespace app::commands::file::explorer {
namespace {

namespace stdfs = std::filesystem;

std::string quoted(const stdfs::path& path) { return model::debug::quoted(path.native()); }

// One entry as the system reports it. `type` stays DT_UNKNOWN on file systems that do not tell the
// kind, and `st` may be used only while `stat_error` is 0.
struct RawEntry {
  std::string name;
  unsigned char type = DT_UNKNOWN;
  struct stat st{};
  int stat_error = 0;
};

// The metadata of every entry, not following links. A large folder is read by a few threads at
// once: each entry costs one lookup in the kernel, and that is most of a listing's time.
void read_metadata(int dir_fd, std::vector<RawEntry>& entries) {
  // The ranges do not overlap and the vector is not resized meanwhile, so each thread writes only
  // its own elements and no lock is needed. errno is per thread, so it is saved on the spot.
  auto read_range = [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      if (::fstatat(dir_fd, entries[i].name.c_str(), &entries[i].st, AT_SYMLINK_NOFOLLOW) != 0) {
        entries[i].stat_error = errno;
      }
    }
  };
  constexpr std::size_t kPerThread = 4096;
  // Rounded up and capped at four: 4096 entries give 1 thread, 4097 give 2, and 20000 would give 5
  // but get 4. An empty folder gives 0 and takes the single-thread branch.
  const std::size_t threads = std::min<std::size_t>(4, (entries.size() + kPerThread - 1) / kPerThread);
  if (threads <= 1) {
    read_range(0, entries.size());
    return;
  }
  // Rounding up leaves no entry out, and the min() below trims the last range. For 10000 entries
  // and 3 threads the chunk is 3334, with ranges starting at 0, 3334 and 6668, the last ending at
  // 10000.
  const std::size_t chunk = (entries.size() + threads - 1) / threads;
  // The jthreads join when this vector is destroyed, so the function cannot return with ranges
  // unread. Declared after `read_range`, the vector goes first, and the helpers never outlive the
  // lambda they refer to.
  std::vector<std::jthread> helpers;
  for (std::size_t t = 1; t < threads; ++t) {
    helpers.emplace_back([&read_range, begin = t * chunk, end = std::min(entries.size(), (t + 1) * chunk)] {
      ::pthread_setname_np(::pthread_self(), "file-listing");
      read_range(begin, end);
    });
  }
  // The calling thread reads the first range itself, so at most three helpers are started.
  read_range(0, std::min(entries.size(), chunk));
}

core::Result<std::vector<DirEntry>> read_folder(const stdfs::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    // errno is turned into text before logging, since later calls may change it.
    std::string text = core::os_error_text(errno);
    logging::error(kLogTarget, "Failed to read directory: {} ( path: {} )", text, quoted(folder));
    return core::fail(std::move(text));
  }
  std::vector<RawEntry> raw;
  for (;;) {
    // readdir returns null both at the end and on failure. Only errno tells the two apart, so it
    // must be cleared before every call.
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      // Saved before closedir, which may set errno itself.
      const int error = errno;
      if (error == 0) break;
      ::closedir(dir);
      std::string text = core::os_error_text(error);
      logging::error(kLogTarget, "Failed to read directory entry: {} ( path: {} )", text, quoted(folder));
      return core::fail(std::move(text));
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // The name is copied because the next readdir may overwrite the entry it came from.
    raw.push_back({std::string(name), entry->d_type});
  }
  // Must come before closedir: the lookups are relative to the descriptor, which is closed
  // together with `dir`.
  read_metadata(::dirfd(dir), raw);
  ::closedir(dir);

  std::vector<DirEntry> entries;
  entries.reserve(raw.size());
  for (const auto& entry : raw) {
    bool is_directory = entry.type == DT_DIR;
    if (entry.stat_error != 0) {
      const char* phrase = entry.type == DT_UNKNOWN ? "Failed to get file type: " : "Failed to get metadata of file: ";
      logging::error(kLogTarget, "{}{} ( path: {} )", phrase, core::os_error_text(entry.stat_error),
                     quoted(folder / entry.name));
      // An entry removed between readdir and the metadata lookup ends up here, and it must not
      // make the whole listing fail.
      continue;
    }
    // Without a kind from readdir, the mode decides; it describes the link itself, so a link to a
    // folder still counts as no folder.
    if (entry.type == DT_UNKNOWN) is_directory = S_ISDIR(entry.st.st_mode);
    DirEntry record;
    record.name = logging::utf8_lossy(entry.name);
    record.is_directory = is_directory;
    if (!is_directory) {
      record.extension = ::file::names::extension(record.name);
      record.size_in_bytes = static_cast<std::uint64_t>(entry.st.st_size);
    }
    record.updated_at = core::DateTime{static_cast<std::int64_t>(entry.st.st_mtim.tv_sec),
                                       static_cast<std::uint32_t>(entry.st.st_mtim.tv_nsec), 0};
    entries.push_back(std::move(record));
  }
  ::file::dir_entry::sort_dir_entries(entries);
  return entries;
}

// Equal paths give the same answer both ways round and so yield false, which keeps the item
// directory itself from being deleted.
bool strictly_inside(const stdfs::path& path, const stdfs::path& root) {
  return ::file::fs::within(path, root) && !::file::fs::within(root, path);
}

}  // namespace

boost::asio::awaitable<core::Result<std::vector<DirEntry>>> get_file_entries(stdfs::path item_directory, std::string id,
                                                                             std::vector<std::string> workdir) {
  // Composed before the tests because the refusals below quote this path.
  const stdfs::path folder = ::file::item_path::compose_item_path(item_directory, id, workdir, std::nullopt);
  if (::file::item_path::any_nul(id, workdir))
    co_return core::fail(::file::names::kNulRefusal + logging::path_text(folder));
  // Only the item's own folder and what really lies below it are listed: no "..", no absolute
  // part, no empty id, no link out of it.
  const std::string refusal = "File is not in the base directory: " + logging::path_text(folder);
  if (!::file::item_path::all_plain(id, workdir)) co_return core::fail(refusal);
  core::Result<bool> inside = ::file::item_path::resolves_inside(folder, item_directory / id);
  if (!inside) co_return core::fail(inside.error());
  if (!*inside) co_return core::fail(refusal);
  // An item whose folder does not exist yet has an empty listing rather than an error.
  if (!::file::fs::exists(folder, true)) co_return std::vector<DirEntry>{};
  auto job = [&folder] { return read_folder(folder); };
  core::Result<std::vector<DirEntry>> entries = co_await runtime::blocking(std::move(job));
  co_return entries;
}

boost::asio::awaitable<core::Result<std::string>> resolve_absolute_path(stdfs::path item_directory, std::string id,
                                                                        std::vector<std::string> workdir,
                                                                        std::string directory_name) {
  const auto path = ::file::item_path::compose_item_path(item_directory, id, workdir, directory_name);
  co_return logging::path_text(path);
}

boost::asio::awaitable<core::Result<void>> open_asset_file_in_explorer(stdfs::path item_directory, std::string id,
                                                                       std::vector<std::string> workdir,
                                                                       std::string filename) {
  const stdfs::path path = ::file::item_path::compose_item_path(item_directory, id, workdir, filename);
  if (::file::item_path::any_nul(id, workdir, filename))
    co_return core::fail(::file::names::kNulRefusal + logging::path_text(path));
  logging::debug(kLogTarget, "Opening file in explorer: {}", logging::path_text(path));
  auto job = [&path] { return ::file::reveal::reveal_in_explorer(path); };
  core::Result<void> revealed = co_await runtime::blocking(std::move(job));
  co_return revealed;
}

boost::asio::awaitable<core::Result<void>> open_file_in_explorer(std::string path) {
  // System calls take C strings that end at the first NUL, so such a path would name a different
  // place than the text says.
  if (::file::names::holds_nul(path)) co_return core::fail(::file::names::kNulRefusal + logging::path_text(path));
  const stdfs::path target(path);
  auto job = [&target] { return ::file::reveal::reveal_in_explorer(target); };
  core::Result<void> revealed = co_await runtime::blocking(std::move(job));
  co_return revealed;
}

boost::asio::awaitable<core::Result<void>> delete_file_or_directory(stdfs::path item_directory, std::string id,
                                                                    std::vector<std::string> workdir,
                                                                    std::string filename) {
  const stdfs::path& base = item_directory;
  const stdfs::path target = ::file::item_path::compose_item_path(base, id, workdir, filename);
  const std::string refusal = "File is not in the base directory: " + logging::path_text(target);

  if (::file::item_path::any_nul(id, workdir, filename))
    co_return core::fail(::file::names::kNulRefusal + logging::path_text(target));
  // The filename has to pass the same test as the folder names; a filename of ".." would otherwise
  // point at the parent folder.
  std::vector<std::string> parts = workdir;
  parts.push_back(filename);
  if (!::file::item_path::all_plain(id, parts)) co_return core::fail(refusal);
  // Comes after the name tests, so a malformed name gets the refusal and not "File not found".
  if (!::file::fs::exists(target, false)) co_return core::fail("File not found: " + logging::path_text(target));

  // Base and target are both made absolute so that the comparison below also works for a relative
  // item directory.
  auto full_base = ::file::modify_guard::make_absolute(base);
  if (!full_base) {
    logging::error(kLogTarget, "Failed to convert base directory to absolute path: {} ( path: {} )", full_base.error(),
                   quoted(base));
    co_return core::fail(full_base.error());
  }
  auto full_target = ::file::modify_guard::make_absolute(target);
  if (!full_target) {
    logging::error(kLogTarget, "Failed to convert base directory to absolute path: {} ( path: {} )",
                   full_target.error(), quoted(target));
    co_return core::fail(full_target.error());
  }
  if (!strictly_inside(*full_target, *full_base)) co_return core::fail(refusal);
  // The texts stay inside; a link among the folders must not lead the deletion out either.
  if (!::file::item_path::really_inside(target, base / id, false)) co_return core::fail(refusal);

  core::Result<void> deleted = co_await ::file::modify_guard::delete_path(target, base);
  if (!deleted) {
    logging::error(kLogTarget, "Failed to delete file or directory: {} ( path: {} )", deleted.error(), quoted(target));
    co_return core::fail(deleted.error());
  }
  co_return core::Result<void>{};
}

}  // namespace app::commands::file::explorer

#include "app/commands/preference/migration.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "app/commands/preference/paths.h"
#include "app/commands/preference/store.h"
#include "app/events.h"
#include "core/os_error.h"
#include "file/fs.h"
#include "file/migration/move_tree.h"
#include "logging/log.h"
#include "model/events.h"
#include "runtime/blocking.h"

namespace app::commands::preference::item_dir {
namespace {

namespace stdfs = std::filesystem;

core::Result<void> refuse(std::string_view text) {
  logging::error(kLogTarget, "{}", text);
  return core::fail(std::string(text));
}

}  // namespace

core::Result<bool> folder_has_entry(const stdfs::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    const std::string text = core::os_error_text(errno);
    logging::error(kLogTarget, "Failed to read directory: {}", text);
    return core::fail(text);
  }
  bool found = false;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      const int error = errno;
      ::closedir(dir);
      if (error != 0) {
        const std::string text = core::os_error_text(error);
        logging::error(kLogTarget, "Failed to get next entry: {}", text);
        return core::fail(text);
      }
      return found;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    found = true;
    ::closedir(dir);
    return found;
  }
}

bool has_nul(const stdfs::path& path) { return path.native().find('\0') != std::string::npos; }

core::Result<void> check_path_form(const stdfs::path& target) {
  // A NUL would cut the path short in every system call, so another folder would be used.
  if (has_nul(target)) return refuse("New item directory path contains a NUL character.");
  // A relative path would name another folder for every working folder the program starts in.
  if (!target.native().starts_with('/')) return refuse("New item directory path must be an absolute path.");
  const auto parts = paths::components(target.native());
  // ".." makes the stored path say one folder and name another, past every comparison of paths.
  if (std::ranges::find(parts, std::string_view("..")) != parts.end())
    return refuse("New item directory path must not contain \"..\".");
  // The asset route serves what is below the item directory: never the whole file system.
  if (parts.size() == 1) return refuse("New item directory path cannot be the root directory.");
  return {};
}

core::Result<void> check_migration_target(const stdfs::path& current, const stdfs::path& target) {
  if (auto form = check_path_form(target); !form) return form;
  if (paths::path_starts_with(current, target))
    return refuse("New item directory path cannot be a parent of current item directory path.");
  if (paths::path_starts_with(target, current))
    return refuse("New item directory path cannot be a child of current item directory path.");
  auto st = ::file::fs::metadata(target, true);
  if (!st) return {};
  if (!S_ISDIR(st->st_mode)) return refuse("New item directory path already exists and is not a directory.");
  auto has_entry = folder_has_entry(target);
  if (!has_entry) return core::fail(has_entry.error());
  // What a move into this folder left when the program was killed halfway is no one's data: the
  // task clears it before it copies.
  if (*has_entry && !::file::migration::is_interrupted_copy(current, target))
    return refuse("New item directory path already exists and is not empty.");
  return {};
}

boost::asio::awaitable<core::Result<void>> migration_task(AppHandle app, std::shared_ptr<PreferenceState> shared,
                                                          std::shared_ptr<DatabaseState> database, stdfs::path target) {
  const stdfs::path current = co_await copy_item_directory(*shared);
  // The folder may have changed since the command looked at it.
  if (auto checked = check_migration_target(current, target); !checked) co_return checked;
  if (::file::migration::is_interrupted_copy(current, target)) {
    auto clear_job = [&current, &target] { return ::file::migration::clear_interrupted_copy(current, target); };
    core::Result<void> cleared = co_await runtime::blocking(std::move(clear_job));
    if (!cleared) {
      logging::error(kLogTarget, "Failed to copy directory: {}", cleared.error());
      co_return cleared;
    }
  }

  App* events = app.get();
  auto on_progress = [events](const std::string& message, double percentage) {
    model::events::ProgressEvent event{message, percentage};
    if (auto sent = emit(*events, event); !sent)
      logging::error(kLogTarget, "Failed to emit ProgressEvent: {}", sent.error());
  };
  PreferenceState* shared_record = shared.get();
  DatabaseState* db = database.get();
  const stdfs::path* new_path = &target;
  auto commit = [shared_record, db, new_path]() -> boost::asio::awaitable<core::Result<void>> {
    model::preference::Preference next;
    {
      auto guard = co_await shared_record->lock();
      next = *guard;
    }
    next.item_directory_path = *new_path;
    core::Result<void> stored = co_await store_preference(*db, next, {kLogTarget, true});
    if (!stored) co_return stored;
    auto guard = co_await shared_record->lock();
    *guard = std::move(next);
    co_return core::Result<void>{};
  };

  auto moved = co_await ::file::migration::move_tree(current, target, std::move(on_progress), std::move(commit));
  if (moved) co_return core::Result<void>{};
  using Stage = ::file::migration::MoveFailure::Stage;
  switch (moved.error().stage) {
    case Stage::Copy: logging::error(kLogTarget, "Failed to copy directory: {}", moved.error().text); break;
    case Stage::Commit: break;  // logged by the store, with its own phrase
    case Stage::Remove: logging::error(kLogTarget, "{}", moved.error().text); break;
  }
  co_return core::fail(std::move(moved.error().text));
}

}  // namespace app::commands::preference::item_dir

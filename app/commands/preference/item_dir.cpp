/*
 * Judges a candidate item directory, switches to one without moving files, and starts the move of
 * the whole tree. The judgement is only an answer and reserves nothing, so both changing
 * operations run checks of their own. The switch goes through the set-up flag, the path checks and
 * the database before it closes the flag and updates the shared record, so a failure on the way
 * leaves the old path in use. The move is checked here and then handed to migration_task.
 */
#include "app/commands/preference/item_dir.h"

#include <sys/stat.h>

#include "app/commands/common.h"
#include "app/commands/preference/migration.h"
#include "app/commands/preference/paths.h"
#include "app/commands/preference/store.h"
#include "app/commands/task/bodies.h"
#include "file/fs.h"
#include "file/migration/move_tree.h"
#include "logging/log.h"

namespace app::commands::preference::item_dir {
namespace {

namespace stdfs = std::filesystem;
using ContainerState = ::app::commands::task::ContainerState;
using R = PathValidationResult;

constexpr std::string_view kOnlyDuringSetup =
    "Item directory path can be changed without migration only during the initial setup.";

core::Result<void> refuse(std::string_view text) {
  logging::error(kLogTarget, "{}", text);
  return core::fail(std::string(text));
}

// Links are followed, so a link whose target is gone counts as absent, as does the empty path.
bool present(const stdfs::path& path) { return !path.empty() && ::file::fs::exists(path, true); }
bool is_folder(const stdfs::path& path) {
  auto st = path.empty() ? std::nullopt : ::file::fs::metadata(path, true);
  return st && S_ISDIR(st->st_mode);
}

}  // namespace

boost::asio::awaitable<core::Result<R>> is_valid_path_body(PreferenceState& shared, stdfs::path path, bool setup_mode) {
  const stdfs::path current = co_await copy_item_directory(shared);
  // Every system call would stop at the NUL and look at another folder.
  if (has_nul(path)) co_return R::UnableToCreateDirectory;
  // Comes before any look at the disk: with /lib/Items in use, /lib/Items/sub is InvalidPath
  // whether it exists or not, while /lib/Items2 goes on to the other checks.
  if (!setup_mode && paths::path_starts_with(path, current)) co_return R::InvalidPath;
  const auto parent = paths::parent(path);
  const bool path_exists = present(path);
  // Only the root and the empty path have no parent: "/" exists and gives InvalidPath, "" does not
  // and gives UnableToCreateDirectory.
  if (!parent) co_return path_exists ? R::InvalidPath : R::UnableToCreateDirectory;
  // A parent that is a file cannot hold the new folder either.
  if (!path_exists && !is_folder(*parent)) co_return R::UnableToCreateDirectory;
  if (path_exists) {
    auto st = ::file::fs::metadata(path, true);
    if (st && !S_ISDIR(st->st_mode)) co_return R::NotADirectory;
  }
  // Set-up copies nothing into the folder, so one that already holds files is a valid choice; an
  // absent path has nothing to list.
  if (setup_mode || !path_exists) co_return R::Valid;
  // The references stay good because both paths live in this coroutine's frame, which waits for
  // the job to end.
  auto job = [&path, &current]() -> core::Result<bool> {
    core::Result<bool> has_entry = folder_has_entry(path);
    // The partial copy of a move that was cut short is cleared by the next move into it.
    if (has_entry && *has_entry && ::file::migration::is_interrupted_copy(current, path)) return false;
    return has_entry;
  };
  core::Result<bool> has_entry = co_await runtime::blocking(std::move(job));
  if (!has_entry) co_return core::fail(has_entry.error());
  co_return *has_entry ? R::NotEmpty : R::Valid;
}

boost::asio::awaitable<core::Result<void>> change_without_migration_body(PreferenceState& shared,
                                                                         DatabaseState& database,
                                                                         InitialSetupState& setup,
                                                                         stdfs::path new_path) {
  // Past the first run the item directory only moves with its files: a page script must not point
  // the asset route at another folder.
  if (!setup.open.load()) co_return refuse(kOnlyDuringSetup);
  // Judges the text alone; the job below then asks the file system what the text cannot show, such
  // as where a link leads.
  if (auto form = check_path_form(new_path); !form) co_return form;
  auto job = [&new_path]() -> core::Result<void> {
    auto st = ::file::fs::metadata(new_path, true);
    if (!st) return {};  // a folder that the first import makes
    if (!S_ISDIR(st->st_mode)) return refuse("New item directory path already exists and is not a directory.");
    std::error_code error;
    // A link to the root is the root.
    if (stdfs::canonical(new_path, error) == "/")
      return refuse("New item directory path cannot be the root directory.");
    return {};
  };
  if (core::Result<void> checked = co_await runtime::blocking(std::move(job)); !checked) co_return checked;
  // Copies the whole record so that the other fields survive the store. The guard ends with the
  // block, as this coroutine takes the same lock again once the store is done.
  model::preference::Preference next;
  {
    auto guard = co_await shared.lock();
    next = *guard;
  }
  next.item_directory_path = std::move(new_path);
  core::Result<void> stored = co_await store_preference(database, next, {kLogTarget, true});
  if (!stored) co_return stored;
  // A failed store has returned above with the flag still open, so the wizard can try another
  // path.
  setup.open.store(false);
  // Committed: only now does the shared record follow.
  auto guard = co_await shared.lock();
  *guard = std::move(next);
  co_return core::Result<void>{};
}

boost::asio::awaitable<core::Result<std::uint64_t>> migrate_body(PreferenceState& shared, DatabaseState&,
                                                                 ContainerState& container, const AppHandle& app,
                                                                 stdfs::path new_path) {
  const stdfs::path current = co_await copy_item_directory(shared);
  auto job = [&current, &new_path] { return check_migration_target(current, new_path); };
  core::Result<void> checked = co_await runtime::blocking(std::move(job));
  if (!checked) co_return core::fail(checked.error());
  // The task can outlive this command, so it gets shared ownership of both states instead of the
  // references passed in.
  auto shared_ptr = app->state().get<PreferenceState>();
  auto database_ptr = app->state().get<DatabaseState>();
  if (!shared_ptr || !database_ptr) co_return core::fail(std::string("Failed to get application state"));
  auto guard = co_await container.lock();
  ::task::TaskId id = guard->spawn(migration_task(app, std::move(shared_ptr), std::move(database_ptr), new_path));
  // The id says only that the task was spawned; the outcome of the move is the task's own result.
  co_return static_cast<std::uint64_t>(id);
}

}  // namespace app::commands::preference::item_dir

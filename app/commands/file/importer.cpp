/*
 * Imports sources into an item's folder by reserving a destination for each and spawning one task
 * per destination. The order matters: NUL and name checks come first, then the registration
 * lookup, then the creation and checking of the target folder, then the reservations, and last the
 * tasks. No folder is created before the lookup has confirmed the id. Both disk steps run as
 * blocking jobs that borrow locals of the coroutine, which waits for each in turn. The ids are
 * answered without waiting for the tasks to finish.
 */
#include "app/commands/file/importer.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "archive/zip_extract.h"
#include "core/os_error.h"
#include "file/fs.h"
#include "file/item_path.h"
#include "file/names.h"
#include "logging/log.h"
#include "logging/path_text.h"
#include "runtime/blocking.h"

namespace app::commands::file::importer {
namespace {

namespace stdfs = std::filesystem;

// At most one of the two texts is set. When both are empty, both paths are filled and the target
// has been checked against the item folder.
struct TargetFolder {
  std::string refusal;  // set when the folders lead out of the item's folder
  std::string failure;  // set when a folder cannot be created
  stdfs::path real_item_folder;
  stdfs::path real_target;
};

// Creates the item's folder and then each working folder one level at a time, checking at every
// level that the real folder reached is still inside the real item folder: a link among them
// must not make the import write elsewhere.
TargetFolder open_target_folder(const stdfs::path& item_folder, const std::vector<std::string>& names) {
  TargetFolder out;
  std::error_code error;
  if (!::file::fs::exists(item_folder, true)) {
    stdfs::create_directories(item_folder, error);
    if (error) {
      out.failure = "Failed to create directory: " + ::file::fs::error_text(error);
      return out;
    }
  }
  auto real_item = ::file::fs::real_path(item_folder);
  if (!real_item) {
    out.failure = "Failed to create directory: " + real_item.error();
    return out;
  }
  out.real_item_folder = *real_item;
  // The walk starts from the resolved item folder, so the later containment checks compare
  // resolved paths with each other.
  stdfs::path current = *real_item;
  for (const auto& name : names) {
    const stdfs::path next = current / name;
    if (!::file::fs::exists(next, false)) {
      const int made = ::file::fs::create_new_directory(next);
      // EEXIST means something took the name after the check above; it is accepted here because
      // the containment check below still has to pass.
      if (made != 0 && made != EEXIST) {
        out.failure = "Failed to create directory: " + core::os_error_text(made);
        return out;
      }
    }
    auto real_next = ::file::fs::real_path(next);
    // A path that cannot be resolved, such as a dangling link, counts as outside. The stored word
    // is just a flag: the caller tests for non-empty text and answers its own message.
    if (!real_next || !::file::fs::within(*real_next, *real_item)) {
      out.refusal = "outside";
      return out;
    }
    // Going on from the resolved folder means the next level is created below a place already
    // checked.
    current = *real_next;
  }
  out.real_target = current;
  return out;
}

}  // namespace

boost::asio::awaitable<core::Result<TaskIds>> import_file_to_item_directory(
    stdfs::path item_directory, std::string id, std::vector<std::string> paths,
    std::optional<std::vector<std::string>> working_dir, ItemLookup item_exists,
    app::commands::task::ContainerState& task_container, ::file::modify_guard::ZipExtractor extract_zip) {
  const stdfs::path item_folder = item_directory / id;
  const std::vector<std::string> names = working_dir.value_or(std::vector<std::string>{});
  // This spelling serves the messages alone; the import writes to the resolved target found
  // further down.
  const stdfs::path target_folder = names.empty() ? item_folder : item_folder / ::file::item_path::join_names(names);
  const std::string refusal = "File is not in the base directory: " + logging::path_text(target_folder);
  if (::file::item_path::any_nul(id, names))
    co_return core::fail(::file::names::kNulRefusal + logging::path_text(target_folder));
  for (const auto& path : paths) {
    if (::file::names::holds_nul(path)) co_return core::fail(::file::names::kNulRefusal + logging::path_text(path));
  }
  if (!::file::item_path::all_plain(id, names)) co_return core::fail(refusal);

  // The lookup precedes the folder job so that an unknown id leaves no empty folder behind.
  core::Result<bool> registered = co_await item_exists(id);
  if (!registered) co_return core::fail(registered.error());
  if (!*registered) co_return core::fail("Item directory not found: " + logging::path_text(target_folder));

  auto open_job = [&item_folder, &names] { return open_target_folder(item_folder, names); };
  TargetFolder target = co_await runtime::blocking(std::move(open_job));
  if (!target.failure.empty()) {
    logging::error(kLogTarget, "{}", target.failure);
    co_return core::fail(target.failure);
  }
  if (!target.refusal.empty()) co_return core::fail(refusal);

  std::vector<stdfs::path> sources(paths.begin(), paths.end());
  // An empty extractor selects the default one.
  if (!extract_zip) extract_zip = ::archive::zip_extract::importer_extractor();
  constexpr bool extract_archives = true;
  auto prepare_job = [&sources, &target] {
    return ::file::modify_guard::prepare_import_targets(sources, target.real_target, extract_archives);
  };
  // All destinations are reserved in one job before a task starts, so sources with clashing names
  // get different ones. With "pack" already present, the sources "pack" and "pack.zip" become
  // "pack (1)" and "pack (2)".
  std::vector<::file::modify_guard::ImportTarget> targets = co_await runtime::blocking(std::move(prepare_job));

  TaskIds ids;
  ids.reserve(targets.size());
  for (auto& prepared : targets) {
    // The lock handle lives for one round of the loop, so the container is not held for the whole
    // batch.
    auto container = co_await task_container.lock();
    ::task::TaskId task_id = container->spawn(
        ::file::modify_guard::import_path_task(std::move(prepared), extract_zip, target.real_item_folder));
    ids.emplace_back(static_cast<std::uint64_t>(task_id));
  }
  co_return ids;
}

}  // namespace app::commands::file::importer

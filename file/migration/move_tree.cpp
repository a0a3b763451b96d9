#include "file/migration/move_tree.h"

#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/this_coro.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "core/os_error.h"
#include "file/delete_on_drop.h"
#include "file/fs.h"
#include "file/modify_guard/remove.h"
#include "logging/log.h"
#include "logging/path_text.h"
#include "runtime/blocking.h"

namespace file::migration {
namespace {

namespace stdfs = std::filesystem;
namespace asio = boost::asio;

constexpr const char* kLogTarget = "file::migration::move_tree";

// What the move made at the destination, removed when the guard is dropped armed: the highest
// folder it created, or, for a destination that was there already (empty), everything in it.
class CreatedGuard {
 public:
  CreatedGuard(stdfs::path path, bool keep_folder) : path_(std::move(path)), keep_folder_(keep_folder) {}
  CreatedGuard(const CreatedGuard&) = delete;
  CreatedGuard& operator=(const CreatedGuard&) = delete;
  ~CreatedGuard() {
    if (!armed_) return;
    if (!keep_folder_) {
      delete_on_drop::DeleteOnDrop whole(path_);
      return;
    }
    std::error_code error;
    std::vector<stdfs::path> entries;
    for (stdfs::directory_iterator it(path_, error), end; !error && it != end; it.increment(error))
      entries.push_back(it->path());
    if (error) logging::error(kLogTarget, "Failed to read directory: {}", fs::error_text(error));
    for (auto& entry : entries) delete_on_drop::DeleteOnDrop one(std::move(entry));
  }
  void disarm() { armed_ = false; }

 private:
  stdfs::path path_;
  bool keep_folder_;
  bool armed_ = true;
};

// The highest missing folder on the way to `path` (the path itself when only it is missing).
stdfs::path highest_missing(const stdfs::path& path) {
  stdfs::path top = path;
  for (stdfs::path up = path.parent_path(); !up.empty() && up != top && !fs::exists(up, true); up = up.parent_path())
    top = up;
  return top;
}

// Writes the copy out to the disk before the old tree may go: the copy is the only one then.
int sync_tree(const stdfs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int rc = ::syncfs(fd);
  const int error = rc == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

std::unexpected<MoveFailure> failure(MoveFailure::Stage stage, std::string text) {
  return std::unexpected(MoveFailure{stage, std::move(text)});
}

}  // namespace

asio::awaitable<std::expected<void, MoveFailure>> move_tree(stdfs::path source, stdfs::path destination,
                                                            modify_guard::ProgressCallback on_progress, Commit commit) {
  using Stage = MoveFailure::Stage;
  auto st = fs::metadata(source, true);
  if (!st) co_return failure(Stage::Copy, "Source path does not exist");
  if (!S_ISDIR(st->st_mode)) co_return failure(Stage::Copy, "Source path must be a directory");
  // The copy would copy its own copies, and the removal would take the only one.
  if (modify_guard::destination_within_source(source, destination)) {
    co_return failure(Stage::Copy, "Failed to copy directory: destination " + logging::path_text(destination) +
                                       " is inside source " + logging::path_text(source));
  }

  std::optional<CreatedGuard> created;
  if (fs::exists(destination, true)) {
    created.emplace(destination, true);
  } else {
    stdfs::path top = highest_missing(destination);
    created.emplace(top, false);
    auto create_job = [&destination] {
      std::error_code error;
      stdfs::create_directories(destination, error);
      return error;
    };
    std::error_code error = co_await runtime::blocking(std::move(create_job));
    if (error) co_return failure(Stage::Copy, "Failed to create destination directory: " + fs::error_text(error));
  }

  core::Result<void> copied = co_await modify_guard::copy_tree_with_progress(
      source, destination, modify_guard::ExistingFolder::Merge, std::move(on_progress));
  if (!copied) co_return failure(Stage::Copy, copied.error());

  // From here on the copy is the user's data: no abort may cut the steps short, and the guard
  // must never take it away.
  co_await asio::this_coro::reset_cancellation_state(asio::disable_cancellation());
  created->disarm();
  auto sync_job = [&destination] { return sync_tree(destination); };
  if (const int error = co_await runtime::blocking(std::move(sync_job)); error != 0) {
    logging::error(kLogTarget, "Failed to write the copy to disk: {}", core::os_error_text(error));
    co_return failure(Stage::Commit, "Failed to copy directory: " + core::os_error_text(error));
  }

  core::Result<void> committed = co_await commit();
  if (!committed) co_return failure(Stage::Commit, committed.error());

  core::Result<void> removed = co_await modify_guard::remove_path(source, source);
  if (!removed) co_return failure(Stage::Remove, "Failed to remove old item directory: " + removed.error());
  co_return std::expected<void, MoveFailure>{};
}

}  // namespace file::migration

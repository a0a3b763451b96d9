#include "file/migration/move_tree.h"

#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/this_coro.hpp>

#include <fcntl.h>
#include <sys/stat.h>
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

std::optional<std::string> read_small_file(const stdfs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || text.size() > (1u << 16)) {
      ::close(fd);
      if (n < 0 || text.size() > (1u << 16)) return std::nullopt;
      return text;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

// Writes the marker naming `source` at the top of `destination`, on disk before the first copied
// file: 0, or the errno.
int write_marker(const stdfs::path& destination, const stdfs::path& source) {
  const stdfs::path marker = destination / kIncompleteCopyMarker;
  const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  const std::string& text = source.native();
  std::size_t done = 0;
  int error = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  ::close(fd);
  if (error == 0) {
    const int folder = ::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || ::fsync(folder) != 0) error = errno;
    if (folder >= 0) ::close(folder);
  }
  if (error != 0) ::unlink(marker.c_str());
  return error;
}

// Every entry below `copy` (links not followed) has its counterpart in `original`.
bool mirrors(const stdfs::path& copy, const stdfs::path& original, bool top) {
  std::error_code error;
  stdfs::directory_iterator it(copy, error), end;
  if (error) return false;
  for (; it != end; it.increment(error)) {
    if (error) return false;
    const stdfs::path name = it->path().filename();
    if (top && name == kIncompleteCopyMarker) continue;
    auto made = fs::metadata(it->path(), false);
    auto was = fs::metadata(original / name, false);
    if (!made || !was || (made->st_mode & S_IFMT) != (was->st_mode & S_IFMT)) return false;
    if (S_ISDIR(made->st_mode)) {
      if (!mirrors(it->path(), original / name, false)) return false;
    } else if (S_ISREG(made->st_mode)) {
      if (made->st_size > was->st_size) return false;
    } else if (!S_ISLNK(made->st_mode)) {
      return false;
    }
  }
  return !error;
}

}  // namespace

bool is_interrupted_copy(const stdfs::path& source, const stdfs::path& destination) {
  auto marker = fs::metadata(destination / kIncompleteCopyMarker, false);
  if (!marker || !S_ISREG(marker->st_mode)) return false;
  auto named = read_small_file(destination / kIncompleteCopyMarker);
  if (!named || *named != source.native()) return false;
  auto st = fs::metadata(source, true);
  if (!st || !S_ISDIR(st->st_mode)) return false;
  return mirrors(destination, source, true);
}

core::Result<void> clear_interrupted_copy(const stdfs::path& source, const stdfs::path& destination) {
  if (!is_interrupted_copy(source, destination))
    return core::fail("Failed to remove the incomplete copy: " + logging::path_text(destination) +
                      " is not an incomplete copy of " + logging::path_text(source));
  std::error_code error;
  std::vector<stdfs::path> entries;
  for (stdfs::directory_iterator it(destination, error), end; !error && it != end; it.increment(error))
    if (it->path().filename() != kIncompleteCopyMarker) entries.push_back(it->path());
  // The marker goes last: a removal cut short is still known as the partial copy it was.
  for (const auto& entry : entries) {
    if (error) break;
    stdfs::remove_all(entry, error);
  }
  if (!error) stdfs::remove(destination / kIncompleteCopyMarker, error);
  if (error) return core::fail("Failed to remove the incomplete copy: " + fs::error_text(error));
  logging::info(kLogTarget, "Removed the incomplete copy of an interrupted move: {}", logging::path_text(destination));
  return {};
}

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

  // A kill during the copy leaves the marker with the partial copy, so that the next move into
  // this folder knows it for its own. A source that holds an entry of the marker's name gets none.
  bool marked = false;
  if (!fs::exists(source / kIncompleteCopyMarker, false)) {
    auto mark_job = [&destination, &source] { return write_marker(destination, source); };
    if (const int error = co_await runtime::blocking(std::move(mark_job)); error != 0)
      co_return failure(Stage::Copy, "Failed to copy directory: " + core::os_error_text(error));
    marked = true;
  }

  core::Result<void> copied = co_await modify_guard::copy_tree_with_progress(
      source, destination, modify_guard::ExistingFolder::Merge, std::move(on_progress));
  if (!copied) co_return failure(Stage::Copy, copied.error());
  if (marked && ::unlink((destination / kIncompleteCopyMarker).c_str()) != 0)
    co_return failure(Stage::Copy, "Failed to copy directory: " + core::os_error_text(errno));

  // From here on no abort may cut the steps short. Until the new path is stored the old tree is
  // the one in use and the copy only a copy: a failed flush or commit still removes it.
  co_await asio::this_coro::reset_cancellation_state(asio::disable_cancellation());
  auto sync_job = [&destination] { return sync_tree(destination); };
  if (const int error = co_await runtime::blocking(std::move(sync_job)); error != 0) {
    logging::error(kLogTarget, "Failed to write the copy to disk: {}", core::os_error_text(error));
    co_return failure(Stage::Commit, "Failed to copy directory: " + core::os_error_text(error));
  }

  core::Result<void> committed = co_await commit();
  if (!committed) co_return failure(Stage::Commit, committed.error());
  // Stored: the copy is the user's data now, and the guard must never take it away.
  created->disarm();

  core::Result<void> removed = co_await modify_guard::remove_path(source, source);
  if (!removed) co_return failure(Stage::Remove, "Failed to remove old item directory: " + removed.error());
  co_return std::expected<void, MoveFailure>{};
}

}  // namespace file::migration

#include "file/migration/move_tree.h"

#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/this_coro.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <system_error>
#include <thread>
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

// Flushes one entry: 0, or the errno. A folder is opened as one; links and other entries are not
// followed (they have no data of their own to flush).
int flush_entry(const stdfs::path& path, bool folder) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
  if (fd < 0) return errno;
  const int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

// Starts the writing of a file's data without waiting, so that the flushes that follow find most
// of it on its way and the disk sees the writes of many files at once.
void start_writeback(const stdfs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;  // the flush that follows reports it
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  ::close(fd);
}

// Runs `step` on each path from several threads at once: each flush waits for the disk, and
// the disk merges the cache flushes of those that wait together. The first errno, or 0.
template <class Step>
int for_each_parallel(const std::vector<stdfs::path>& paths, Step step) {
  if (paths.empty()) return 0;
  constexpr std::size_t kFlushThreads = 64;
  std::atomic<std::size_t> next{0};
  std::atomic<int> first_error{0};
  auto worker = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < paths.size();) {
      if (first_error.load() != 0) return;
      if (const int error = step(paths[i]); error != 0) {
        int none = 0;
        first_error.compare_exchange_strong(none, error);
      }
    }
  };
  std::vector<std::jthread> threads;
  const std::size_t count = std::min(kFlushThreads, paths.size());
  for (std::size_t k = 1; k < count; ++k) {
    try {
      threads.emplace_back(worker);
    } catch (const std::system_error&) {
      break;  // fewer threads only make the flush slower
    }
  }
  worker();
  threads.clear();  // joins
  return first_error.load();
}

// Writes what the move wrote out to the disk before the old tree may go (the copy is the only one
// then), and nothing else: every file below `destination`, then every folder from the deepest up,
// then the folders above it up to the parent of `highest_made`, the highest folder the move made
// (none when `destination` was there already). 0, or the errno.
int flush_copy(const stdfs::path& destination, const std::optional<stdfs::path>& highest_made) {
  std::vector<stdfs::path> files;
  std::vector<std::vector<stdfs::path>> folders_by_depth{{destination}};
  std::error_code error;
  for (stdfs::recursive_directory_iterator it(destination, error), end; !error && it != end; it.increment(error)) {
    const auto type = it->symlink_status(error).type();
    if (error) break;
    if (type == stdfs::file_type::directory) {
      const auto depth = static_cast<std::size_t>(it.depth()) + 1;
      if (folders_by_depth.size() <= depth) folders_by_depth.resize(depth + 1);
      folders_by_depth[depth].push_back(it->path());
    } else if (type == stdfs::file_type::regular) {
      files.push_back(it->path());
    }
  }
  if (error) return error.value();
  for_each_parallel(files, [](const stdfs::path& file) {
    start_writeback(file);
    return 0;
  });
  if (const int e = for_each_parallel(files, [](const stdfs::path& file) { return flush_entry(file, false); }); e != 0)
    return e;
  // A folder's entries are on disk once its own flush is: the deepest first, so that no folder
  // is named on disk before what it holds.
  for (auto level = folders_by_depth.rbegin(); level != folders_by_depth.rend(); ++level)
    if (const int e = for_each_parallel(*level, [](const stdfs::path& f) { return flush_entry(f, true); }); e != 0)
      return e;
  // The folders the move made above the destination, and the one that gained the highest of them.
  if (!highest_made) return 0;
  const stdfs::path last = highest_made->parent_path();
  for (stdfs::path up = destination.parent_path();; up = up.parent_path()) {
    if (const int e = flush_entry(up.empty() ? stdfs::path(".") : up, true); e != 0) return e;
    if (up == last || up.empty() || up == up.parent_path()) break;
  }
  return 0;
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

// Removes the marker at the top of `folder` for good (the folder's entry flushed): 0, or the errno.
int remove_marker(const stdfs::path& folder) {
  if (::unlink((folder / kIncompleteCopyMarker).c_str()) != 0) return errno;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

// After the commit a marker left behind costs nothing but a line: the next start removes it.
void clear_marker(const stdfs::path& folder) {
  if (const int error = remove_marker(folder); error != 0)
    logging::error(kLogTarget, "Failed to remove the marker of the move: {}", core::os_error_text(error));
}

}  // namespace

void clear_finished_move_marker(const stdfs::path& in_use) {
  if (in_use.empty()) return;
  auto marker = fs::metadata(in_use / kIncompleteCopyMarker, false);
  if (!marker || !S_ISREG(marker->st_mode)) return;
  // Only a marker as a move writes it: an absolute path of another folder.
  auto named = read_small_file(in_use / kIncompleteCopyMarker);
  if (!named || !named->starts_with('/') || stdfs::path(*named) == in_use) return;
  if (const int error = remove_marker(in_use); error != 0) {
    logging::error(kLogTarget, "Failed to remove the marker of the move: {}", core::os_error_text(error));
    return;
  }
  logging::info(kLogTarget, "Removed the marker of a finished move: {}", logging::path_text(in_use));
}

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
  std::optional<stdfs::path> highest_made;
  if (fs::exists(destination, true)) {
    created.emplace(destination, true);
  } else {
    stdfs::path top = highest_missing(destination);
    highest_made = top;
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

  // From here on no abort may cut the steps short. Until the new path is stored the old tree is
  // the one in use and the copy only a copy: a failed flush or commit still removes it.
  co_await asio::this_coro::reset_cancellation_state(asio::disable_cancellation());
  auto sync_job = [&destination, &highest_made] { return flush_copy(destination, highest_made); };
  if (const int error = co_await runtime::blocking(std::move(sync_job)); error != 0) {
    logging::error(kLogTarget, "Failed to write the copy to disk: {}", core::os_error_text(error));
    co_return failure(Stage::Commit, "Failed to copy directory: " + core::os_error_text(error));
  }

  core::Result<void> committed = co_await commit();
  if (!committed) co_return failure(Stage::Commit, committed.error());
  // Stored: the copy is the user's data now, and the guard must never take it away. The marker
  // stayed until here so that a kill before the commit leaves a copy the next move knows.
  created->disarm();
  if (marked) clear_marker(destination);

  core::Result<void> removed = co_await modify_guard::remove_path(source, source);
  if (!removed) co_return failure(Stage::Remove, "Failed to remove old item directory: " + removed.error());
  co_return std::expected<void, MoveFailure>{};
}

}  // namespace file::migration

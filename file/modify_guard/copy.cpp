/*
 * Copies single files and whole folder trees on Linux while progress is reported to a callback. A
 * tree copy first counts the entries, then runs two coroutines side by side: one walks the source
 * and copies, the other receives each finished path and calls the callback. They share a channel
 * and a locked counter, and the counter is raised before the path is sent. Disk-heavy steps go to
 * the blocking pool in jobs. Expected failures travel as results with a text, while exceptions
 * from either coroutine are rethrown once both have ended.
 */
#include "file/modify_guard/copy.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <stop_token>
#include <system_error>
#include <utility>
#include <vector>

#include "core/os_error.h"
#include "file/fs.h"
#include "file/io_error.h"
#include "file/modify_guard/remove.h"
#include "logging/path_text.h"
#include "runtime/blocking.h"

namespace file::modify_guard {
namespace {

namespace stdfs = std::filesystem;

// A file copy's failure: the errno, or a source that turned out not to be a regular file.
struct CopyError {
  int errnum = 0;
  bool not_a_file = false;
  // True means failure, so `if (error)` reads as "it went wrong" and a default-constructed value
  // stands for success.
  explicit operator bool() const { return errnum != 0 || not_a_file; }
};

// Owns one descriptor, with -1 for none. It can't be copied, since two owners would close the same
// number twice.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and answers the close's errno (a network file system reports write errors here).
  int close() {
    // The member becomes -1 before the result is known, so the destructor does not close the
    // number again, even when this close reports an error.
    int rc = ::close(std::exchange(fd_, -1));
    return rc == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// Upper limit for one kernel call, 64 MiB. It also sets how often a stop request is noticed,
// because the token is checked between calls.
constexpr std::size_t kCopyChunk = 64u << 20;

// Moves the bytes inside the kernel where it can; sendfile where the file systems refuse.
int copy_bytes(int in, int out, const std::stop_token& stop) {
  bool first = true;
  for (;;) {
    if (stop.stop_requested()) return ECANCELED;
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kCopyChunk, 0);
    if (n > 0) {
      first = false;
      continue;
    }
    if (n == 0) return 0;
    if (errno == EINTR) continue;
    // Falling back is allowed only while nothing has been copied. Both descriptors then still
    // stand at offset 0, so sendfile starts from the beginning. After the first successful chunk
    // the same error is a real failure and is returned.
    if (first && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) break;
    return errno;
  }
  for (;;) {
    if (stop.stop_requested()) return ECANCELED;
    ssize_t n = ::sendfile(out, in, nullptr, kCopyChunk);
    if (n > 0) continue;
    if (n == 0) return 0;
    if (errno == EINTR) continue;
    return errno;
  }
}

// Copies the file `source` (links followed) onto `destination`: created, or emptied and refilled
// when it is a file; a link there is not written through. Keeps the permission bits and the
// modification time.
CopyError copy_regular_file(const stdfs::path& source, const stdfs::path& destination, const std::stop_token& stop) {
  // Non-blocking, so that a named pipe in the source fails instead of waiting for a writer.
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (in.get() < 0) return {errno};
  struct stat st{};
  if (::fstat(in.get(), &st) != 0) return {errno};
  if (!S_ISREG(st.st_mode)) return {0, true};
  ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  // O_TRUNC is left out on purpose: the target must first be compared with the source, and
  // truncating at open would already have emptied a file that is both. With O_NOFOLLOW a link at
  // the last path component makes the open fail.
  Fd out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777));
  if (out.get() < 0) return {errno};
  struct stat target{};
  if (::fstat(out.get(), &target) != 0) return {errno};
  // The same file under two names: emptying the target would empty the source.
  if (target.st_dev == st.st_dev && target.st_ino == st.st_ino) return {};
  // Only a file with content is emptied: ext4 flushes a file on close once it has been truncated
  // to zero, which would turn every copy onto a fresh or reserved file into a synchronous write.
  if (target.st_size > 0 && ::ftruncate(out.get(), 0) != 0) return {errno};
  if (int error = copy_bytes(in.get(), out.get(), stop); error != 0) return {error};
  // The mode given to open is cut by the umask and ignored for a file that already exists. With a
  // source of 0666 and a umask of 022, the new file starts as 0644, differs, and is set to 0666
  // here.
  if ((target.st_mode & 0777) != (st.st_mode & 0777)) ::fchmod(out.get(), st.st_mode & 0777);
  // Set after the last write, since writing would move the modification time to now. UTIME_OMIT
  // leaves the access time as it is.
  const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
  ::futimens(out.get(), times);
  // Closed by hand because the destructor would drop a write error that shows up only at close.
  if (int error = out.close(); error != 0) return {error};
  return {};
}

// Device and inode together identify a folder whatever path or link led to it, which comparing
// path texts could not do.
struct FolderId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FolderId&) const = default;
};

struct ListedEntry {
  std::string name;
  bool is_folder = false;  // links followed
  FolderId id;
  off_t size = 0;
};

// When `error` is set, `entries` may hold just a part of the folder, so callers check the error
// first.
struct Listing {
  int error = 0;
  std::vector<ListedEntry> entries;
};

// Reads the whole folder before anything is copied. The handle is closed again before the walk
// goes deeper, so a deep tree does not hold one open descriptor per level.
Listing list_folder(const stdfs::path& folder) {
  Listing listing;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    listing.error = errno;
    return listing;
  }
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // has to be cleared before each call.
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      listing.error = errno;
      break;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    ListedEntry listed{std::string(name)};
    struct stat st{};
    // An entry that cannot be examined, such as a dangling link, stays listed as a non-folder of
    // size 0. It then goes through the file copy, whose open reports the error.
    if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0) {
      listed.is_folder = S_ISDIR(st.st_mode);
      listed.id = {st.st_dev, st.st_ino};
      listed.size = st.st_size;
    }
    listing.entries.push_back(std::move(listed));
  }
  ::closedir(dir);
  return listing;
}

// Files copied in one blocking job before their reports are sent, so that small files do not
// each pay a round trip to the pool.
constexpr std::size_t kBatchFiles = 128;
// Checked before a file is added, so a batch may exceed it. With three files of 20 MiB, the second
// is taken at 20 MiB, the third is refused at 40 MiB and starts the next batch.
constexpr off_t kBatchBytes = 32 << 20;

// `copied` is also the position of the failed file within the batch, because the job stops at the
// first error.
struct BatchOutcome {
  std::size_t copied = 0;
  CopyError error;
};

// State of one tree copy, passed by reference through all levels of the recursion. The channel is
// borrowed and must outlive the walk.
struct Walk {
  std::shared_ptr<CopiedCounter> counter;
  PathChannel* sender;
  ExistingFolder existing;
  // The folders read and written on the current branch: entering one again would never end.
  std::vector<FolderId> chain;

  bool on_chain(const FolderId& id) const { return std::find(chain.begin(), chain.end(), id) != chain.end(); }
};

std::string copy_file_error(const CopyError& error, const stdfs::path& source) {
  if (error.not_a_file) return "Failed to copy file: " + logging::path_text(source) + " is not a regular file";
  return "Failed to copy file: " + io_error::diagnostic(error.errnum);
}

boost::asio::awaitable<core::Result<void>> report(Walk& walk, const stdfs::path& entry) {
  {
    // The lock is held for the increment alone. The reporter takes the same lock for each message,
    // so keeping it during a send that has to wait for the reporter would block both.
    auto guard = co_await walk.counter->lock();
    ++*guard;
  }
  std::string text = logging::path_text(entry);
  const bool sent = co_await walk.sender->send(std::move(text));
  if (!sent) co_return core::fail("Failed to send path: SendError { .. }");
  co_return core::Result<void>{};
}

// Copies one folder's content, going depth first, so a folder is reported after everything in it.
// The first failure ends the walk at all levels, and what was copied until then stays in the
// destination.
boost::asio::awaitable<core::Result<void>> copy_level(Walk& walk, stdfs::path source, stdfs::path destination) {
  auto list_job = [&source] { return list_folder(source); };
  Listing listing = co_await runtime::blocking(std::move(list_job));
  if (listing.error != 0) co_return core::fail(core::os_error_text(listing.error));
  auto& entries = listing.entries;

  std::size_t i = 0;
  while (i < entries.size()) {
    const ListedEntry& entry = entries[i];
    const stdfs::path entry_path = source / entry.name;
    // Past this check and the folder branch, the entry at `i` is a file with a valid name, so the
    // batch below takes at least one file and the loop moves forward.
    if (!logging::is_utf8(entry.name)) {
      co_return core::fail("Failed to convert filename to string: " + logging::path_text(entry_path));
    }
    const stdfs::path target = destination / entry.name;

    if (entry.is_folder) {
      ++i;
      // With a link `a/loop` pointing to `a`, the id of `a` is already on the chain when `loop` is
      // reached, so the copy fails here instead of nesting forever.
      if (walk.on_chain(entry.id)) co_return core::fail("Folder link cycle: " + logging::path_text(entry_path));
      if (auto existing = fs::metadata(target, true)) {
        // Whatever already stands at the target is left as it is: the source folder is not
        // entered, and neither it nor its content is reported.
        if (walk.existing == ExistingFolder::Skip) continue;
        if (!S_ISDIR(existing->st_mode)) {
          co_return core::fail("Destination path " + logging::path_text(target) + " is not a directory");
        }
      } else {
        auto mkdir_job = [&target] { return fs::create_new_directory(target); };
        const int error = co_await runtime::blocking(std::move(mkdir_job));
        if (error != 0) co_return core::fail(core::os_error_text(error));
      }
      // Looked up after the creation, since a new folder has no id before. The check catches a
      // target that is itself a link back to a folder being read or written.
      auto target_st = fs::metadata(target, true);
      if (!target_st) co_return core::fail(core::os_error_text(ENOENT));
      const FolderId target_id{target_st->st_dev, target_st->st_ino};
      if (walk.on_chain(target_id)) co_return core::fail("Folder link cycle: " + logging::path_text(target));

      walk.chain.push_back(entry.id);
      walk.chain.push_back(target_id);
      core::Result<void> nested = co_await copy_level(walk, entry_path, target);
      // Takes off exactly the two ids pushed above. The chain then describes the current branch
      // again, and sibling links to the same folder are not mistaken for a cycle.
      walk.chain.resize(walk.chain.size() - 2);
      if (!nested) co_return nested;
      core::Result<void> reported = co_await report(walk, entry_path);
      if (!reported) co_return reported;
      continue;
    }

    // A run of files with valid names, copied in one job, then reported one by one.
    std::size_t end = i;
    off_t bytes = 0;
    // Stops at a folder, a bad name or a full batch. The first file is accepted whatever its size,
    // or one larger than the byte limit would never be copied.
    while (end < entries.size() && !entries[end].is_folder && logging::is_utf8(entries[end].name) &&
           end - i < kBatchFiles && (end == i || bytes < kBatchBytes)) {
      bytes += entries[end].size;
      ++end;
    }
    auto batch_job = [&, first = i, last = end](std::stop_token stop) {
      BatchOutcome outcome;
      for (std::size_t k = first; k < last; ++k) {
        outcome.error = copy_regular_file(source / entries[k].name, destination / entries[k].name, stop);
        if (outcome.error) break;
        ++outcome.copied;
      }
      return outcome;
    };
    BatchOutcome outcome = co_await runtime::blocking(std::move(batch_job));
    // Finished files are reported before the error is returned, so the counter matches what was
    // copied. With `i` at 10 and 3 copied, entries 10 to 12 are reported and entry 13 is named as
    // the failure.
    for (std::size_t k = i; k < i + outcome.copied; ++k) {
      core::Result<void> reported = co_await report(walk, source / entries[k].name);
      if (!reported) co_return reported;
    }
    if (outcome.error) co_return core::fail(copy_file_error(outcome.error, source / entries[i + outcome.copied].name));
    i = end;
  }
  co_return core::Result<void>{};
}

// The copy closes the channel when it ends, so that the reporter still reports what was sent and
// then finishes: the last entries' progress (100 % included) is never dropped.
boost::asio::awaitable<core::Result<void>> run_copy(stdfs::path source, stdfs::path destination,
                                                    std::shared_ptr<CopiedCounter> counter, PathChannel* channel,
                                                    ExistingFolder existing) {
  core::Result<void> copied = co_await copy_directory_recursive(std::move(source), std::move(destination),
                                                                std::move(counter), *channel, existing);
  channel->close();
  co_return copied;
}

boost::asio::awaitable<void> run_reporter(PathChannel* channel, std::shared_ptr<CopiedCounter> counter,
                                          std::uint64_t total, const ProgressCallback* on_progress) {
  for (;;) {
    std::optional<std::string> message = co_await channel->recv();
    if (!message) co_return;
    // The counter may be ahead of the message in hand. If three of four entries were counted
    // before the first path is received, that path is already reported with 75 percent.
    std::uint64_t copied = 0;
    {
      auto guard = co_await counter->lock();
      copied = *guard;
    }
    if (*on_progress) (*on_progress)(*message, progress_percentage(copied, total));
  }
}

// The real destination (as far as it exists) equal to or below the real source.
bool destination_inside_source(const stdfs::path& source, const stdfs::path& destination) {
  auto real_source = fs::real_path(source);
  auto absolute = make_absolute(destination);
  if (!real_source || !absolute) return false;
  std::error_code error;
  // Resolves links in the part that exists and keeps the rest as text, so a destination not yet
  // created can be judged. If `/data/link` points to `/data/a`, then `/data/link/new` becomes
  // `/data/a/new` and lies within `/data/a`.
  auto real_destination = stdfs::weakly_canonical(*absolute, error);
  if (error) return false;
  return fs::within(real_destination, *real_source);
}

}  // namespace

bool destination_within_source(const stdfs::path& source, const stdfs::path& destination) {
  return destination_inside_source(source, destination);
}

double progress_percentage(std::uint64_t copied, std::uint64_t total) {
  // Divided in single precision and widened afterwards, so 1 of 3 gives about 33.3333343. The
  // total must not be 0; a folder without entries sends no path, so the reporter does not divide
  // for it.
  const float fraction = static_cast<float>(copied) / static_cast<float>(total);
  return static_cast<double>(fraction) * 100.0;
}

// Counts files and folders below `path`, but not `path` itself: a folder `a` with one file, next
// to a file `b`, gives 3. A link counts as one entry and is not entered, so link cycles cannot
// keep the loop running.
core::Result<std::uint64_t> count_files(const stdfs::path& path) {
  std::uint64_t count = 0;
  std::vector<stdfs::path> pending{path};
  while (!pending.empty()) {
    stdfs::path folder = std::move(pending.back());
    pending.pop_back();
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return core::fail(core::os_error_text(errno));
    for (;;) {
      errno = 0;
      dirent* entry = ::readdir(dir);
      if (entry == nullptr) {
        // Saved before closedir, which may overwrite errno.
        const int error = errno;
        ::closedir(dir);
        if (error != 0) return core::fail(core::os_error_text(error));
        break;
      }
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      ++count;
      bool is_folder = entry->d_type == DT_DIR;
      // Some file systems do not fill in the type. The lookup then does not follow links, to agree
      // with the entries whose type was given.
      if (entry->d_type == DT_UNKNOWN) {
        struct stat st{};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          const int error = errno;
          ::closedir(dir);
          return core::fail(core::os_error_text(error));
        }
        is_folder = S_ISDIR(st.st_mode);
      }
      if (is_folder) pending.push_back(folder / name);
    }
  }
  return count;
}

boost::asio::awaitable<core::Result<void>> copy_file(stdfs::path source, stdfs::path destination) {
  auto st = fs::metadata(source, true);
  if (!st) co_return core::fail("Source path does not exist");
  if (!S_ISREG(st->st_mode)) co_return core::fail("Source path must be a file");
  auto job = [&](std::stop_token stop) { return copy_regular_file(source, destination, stop); };
  CopyError error = co_await runtime::blocking(std::move(job));
  // The job examines the opened file again, as the path may have changed since the check above.
  if (error.not_a_file) co_return core::fail("Source path must be a file");
  if (error) co_return core::fail(core::os_error_text(error.errnum));
  co_return core::Result<void>{};
}

boost::asio::awaitable<core::Result<void>> copy_directory_recursive(stdfs::path source, stdfs::path destination,
                                                                    std::shared_ptr<CopiedCounter> counter,
                                                                    PathChannel& sender, ExistingFolder existing) {
  Walk walk{std::move(counter), &sender, existing, {}};
  // Both roots go on the chain first, so a link further down that leads back to either is found. A
  // root that cannot be examined is left out.
  for (const auto* folder : {&source, &destination}) {
    if (auto st = fs::metadata(*folder, true)) walk.chain.push_back({st->st_dev, st->st_ino});
  }
  core::Result<void> copied = co_await copy_level(walk, std::move(source), std::move(destination));
  co_return copied;
}

boost::asio::awaitable<core::Result<void>> copy_tree_with_progress(stdfs::path source, stdfs::path destination,
                                                                   ExistingFolder existing,
                                                                   ProgressCallback on_progress) {
  auto count_job = [&source] { return count_files(source); };
  // Counted before the copy starts, so an unreadable folder fails the call with nothing written.
  core::Result<std::uint64_t> total = co_await runtime::blocking(std::move(count_job));
  if (!total) co_return core::fail(total.error());

  auto counter = std::make_shared<CopiedCounter>(std::uint64_t{0});
  PathChannel channel(kPathChannelCapacity);
  {
    // Both run on this task's executor, taking turns; an abort reaches both, and the call ends only
    // once both have ended, so the reporter never outlives what it uses.
    namespace asio = boost::asio;
    auto executor = co_await asio::this_coro::executor;
    auto copy = run_copy(source, destination, counter, &channel, existing);
    auto reporter = run_reporter(&channel, counter, *total, &on_progress);
    // The group cancels the other coroutine only when one throws. A copy that returns a failed
    // result counts as a normal end: it closes the channel, and the reporter handles the remaining
    // paths before finishing.
    auto group = asio::experimental::make_parallel_group(asio::co_spawn(executor, std::move(copy), asio::deferred),
                                                         asio::co_spawn(executor, std::move(reporter), asio::deferred));
    auto [order, copy_failure, copied, report_failure] =
        co_await group.async_wait(asio::experimental::wait_for_one_error(), asio::deferred);
    // The branch that failed first holds the cause; the other was only cancelled by it.
    if (order[0] == 1 && report_failure) std::rethrow_exception(report_failure);
    // Exceptions come before the result, because `copied` holds the copy's answer only if that
    // coroutine ended without throwing.
    if (copy_failure) std::rethrow_exception(copy_failure);
    if (report_failure) std::rethrow_exception(report_failure);
    if (!copied) co_return core::fail("Failed to copy directory: " + copied.error());
  }
  co_return core::Result<void>{};
}

boost::asio::awaitable<core::Result<void>> copy_directory_with_progress(ModifyGuard guard, stdfs::path source,
                                                                        stdfs::path destination, bool remove_source,
                                                                        ProgressCallback on_progress) {
  auto st = fs::metadata(source, true);
  if (!st) co_return core::fail("Source path does not exist");
  if (!S_ISDIR(st->st_mode)) co_return core::fail("Source path must be a directory");
  // Copying a folder into itself would copy its own copies without end.
  if (destination_inside_source(source, destination)) {
    co_return core::fail("Destination path " + logging::path_text(destination) + " is inside source path " +
                         logging::path_text(source));
  }
  if (!fs::exists(destination, true)) {
    auto create_job = [&destination] {
      std::error_code error;
      stdfs::create_directories(destination, error);
      return error;
    };
    std::error_code error = co_await runtime::blocking(std::move(create_job));
    if (error) co_return core::fail("Failed to create destination directory: " + fs::error_text(error));
  }
  if (auto guarded = ensure_child_paths(guard, source, destination); !guarded) co_return core::fail(guarded.error());

  // Removing the source requires merging. With Skip, the content of a folder that already exists
  // in the destination would not be copied, and the removal below would then delete it.
  const ExistingFolder existing = remove_source ? ExistingFolder::Merge : ExistingFolder::Skip;
  core::Result<void> copied = co_await copy_tree_with_progress(source, destination, existing, std::move(on_progress));
  if (!copied) co_return copied;
  // Reached only after the entire tree was copied, so a failed copy leaves the source in place.
  if (remove_source) {
    core::Result<void> removed = co_await remove_path(source, source);
    if (!removed) co_return removed;
  }
  co_return core::Result<void>{};
}

}  // namespace file::modify_guard

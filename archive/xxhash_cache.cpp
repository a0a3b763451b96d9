#include "archive/xxhash_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <boost/asio/co_spawn.hpp>

#include <cerrno>
#include <optional>
#include <system_error>
#include <thread>

#include "core/os_error.h"
#include "file/modify_guard/guard.h"
#include "runtime/spawn.h"

namespace archive::xxhash_cache {
namespace {

// Each chunk is read into a buffer that stays in the core's own cache and hashed from there:
// with 1 MiB chunks the copy went out to memory and was read back, and hashing a warm 739 MB file
// took a third longer. A mapping instead of the reads cost five times as much here (a page fault
// per page, and a truncation would kill the process with SIGBUS).
constexpr std::size_t kHashChunk = 256 << 10;

struct StateDeleter {
  void operator()(XXH64_state_t* state) const { XXH64_freeState(state); }
};

}  // namespace

core::Result<std::shared_ptr<OpenedFile>> OpenedFile::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return core::fail(core::os_error_text(errno));
  auto file = std::shared_ptr<OpenedFile>(new OpenedFile(fd));
  struct stat st{};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) file->size_ = static_cast<std::uint64_t>(st.st_size);
  return file;
}

OpenedFile::~OpenedFile() { ::close(fd_); }

core::Result<std::size_t> OpenedFile::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return core::fail(core::os_error_text(errno));
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

core::Result<std::vector<std::uint8_t>> OpenedFile::read_all() const {
  std::vector<std::uint8_t> bytes;
  std::uint64_t offset = 0;
  // The file's present size (one byte more, to see the end in one read) is only a first guess:
  // the buffer grows with what is really there.
  struct stat st{};
  if (::fstat(fd_, &st) == 0 && st.st_size > 0) bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
  for (;;) {
    if (bytes.size() - offset < 64 * 1024) bytes.resize(offset + std::max<std::size_t>(64 * 1024, offset / 2));
    auto n = read_at(offset, std::span<std::uint8_t>(bytes).subspan(offset));
    if (!n) return std::unexpected(std::move(n.error()));
    if (*n == 0) break;
    offset += *n;
  }
  bytes.resize(offset);
  return bytes;
}

core::Result<std::filesystem::path> absolute_key(const std::filesystem::path& path) {
  return file::modify_guard::make_absolute(path);
}

namespace {

struct Digest {
  std::uint64_t hash = 0;
  std::uint64_t length = 0;  // bytes hashed
};

// Streams the whole of `file` through XXH64 (seed 0); it may be read by others meanwhile.
core::Result<Digest> digest_of(const OpenedFile& file, const std::stop_token& stop) {
  std::unique_ptr<XXH64_state_t, StateDeleter> state(XXH64_createState());
  if (!state) return core::fail("out of memory");
  XXH64_reset(state.get(), 0);
  std::vector<std::uint8_t> buffer(kHashChunk);
  std::uint64_t offset = 0;
  // Read-ahead for a cold file on a disk; a hint only.
  ::posix_fadvise(file.fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
  for (;;) {
    if (stop.stop_requested()) return core::fail("background task failed");
    auto n = file.read_at(offset, buffer);
    if (!n) return std::unexpected(std::move(n.error()));
    if (*n == 0) break;
    XXH64_update(state.get(), buffer.data(), *n);
    offset += *n;
  }
  return Digest{XXH64_digest(state.get()), offset};
}

// What tells a file's state apart: any write moves the modification or change time.
struct Stamp {
  bool known = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
  bool operator==(const Stamp& o) const {
    return known && o.known && device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
  }
};

Stamp stamp_of(int fd) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return {};
  return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

}  // namespace

core::Result<Hashed> hash_file(const std::filesystem::path& path, std::stop_token stop) {
  auto opened = OpenedFile::open(path);
  if (!opened) return std::unexpected(std::move(opened.error()));
  auto digest = digest_of(**opened, stop);
  if (!digest) return std::unexpected(std::move(digest.error()));
  // The compute step sees the length that was hashed, even if the file grows afterwards.
  (*opened)->size_ = digest->length;
  return Hashed{digest->hash, std::move(*opened)};
}

struct Hashing::Impl {
  std::shared_ptr<OpenedFile> file;
  Stamp before;
  std::function<bool(std::uint64_t)> stored;
  std::stop_source stop;  // ends the hashing
  std::stop_source halt;  // tells the reader its work is not wanted
  std::optional<std::stop_callback<std::function<void()>>> forward;
  core::Result<Digest> digest = core::fail("background task failed");
  std::jthread thread;

  void hash() {
    digest = digest_of(*file, stop.get_token());
    if (digest && stored(digest->hash)) halt.request_stop();
  }
};

core::Result<std::unique_ptr<Hashing>> Hashing::start(const std::filesystem::path& path,
                                                      std::function<bool(std::uint64_t)> stored) {
  auto opened = OpenedFile::open(path);
  if (!opened) return std::unexpected(std::move(opened.error()));
  auto impl = std::make_unique<Impl>();
  impl->file = std::move(*opened);
  impl->before = stamp_of(impl->file->fd());
  impl->stored = std::move(stored);
  try {
    impl->thread = std::jthread([raw = impl.get()] { raw->hash(); });
  } catch (const std::system_error&) {
    // No thread to be had: hash first, then read, one after the other.
    impl->hash();
  }
  return std::unique_ptr<Hashing>(new Hashing(std::move(impl)));
}

Hashing::Hashing(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Hashing::~Hashing() {
  impl_->stop.request_stop();
  // Joined before what the thread uses goes.
  if (impl_->thread.joinable()) impl_->thread.join();
}

const std::shared_ptr<OpenedFile>& Hashing::file() const { return impl_->file; }

std::stop_token Hashing::halt() const { return impl_->halt.get_token(); }

void Hashing::forward_stop(const std::stop_token& stop) {
  impl_->forward.reset();
  impl_->forward.emplace(stop, std::function<void()>([impl = impl_.get()] {
                           impl->stop.request_stop();
                           impl->halt.request_stop();
                         }));
}

bool Hashing::unchanged() const { return stamp_of(impl_->file->fd()) == impl_->before; }

core::Result<Hashed> Hashing::finish(bool& changed) {
  changed = false;
  if (impl_->thread.joinable()) impl_->thread.join();
  impl_->forward.reset();
  if (!impl_->digest) return std::unexpected(std::move(impl_->digest.error()));
  OpenedFile& file = *impl_->file;
  changed = !unchanged() || impl_->digest->length != file.size_;
  file.size_ = impl_->digest->length;
  return Hashed{impl_->digest->hash, impl_->file};
}

namespace detail {

void spawn_detached(const boost::asio::any_io_executor& executor, boost::asio::awaitable<void> body) {
  boost::asio::co_spawn(executor, std::move(body), [](std::exception_ptr failure) {
    if (failure) runtime::detail::log_detached_crash(failure);
  });
}

}  // namespace detail

std::uint64_t xxh64(std::span<const std::uint8_t> bytes) { return XXH64(bytes.data(), bytes.size(), 0); }

}  // namespace archive::xxhash_cache

#include "archive/xxhash_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "core/os_error.h"
#include "file/modify_guard/guard.h"

namespace archive::xxhash_cache {
namespace {

constexpr std::size_t kHashChunk = 1 << 20;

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

core::Result<Hashed> hash_alongside(const std::filesystem::path& path, const std::stop_token& stop,
                                    const std::function<void(std::shared_ptr<const OpenedFile>, std::stop_token)>& work,
                                    const std::function<bool(std::uint64_t)>& stored, bool& changed) {
  changed = false;
  auto opened = OpenedFile::open(path);
  if (!opened) return std::unexpected(std::move(opened.error()));
  std::shared_ptr<OpenedFile> file = std::move(*opened);
  const Stamp before = stamp_of(file->fd());
  std::stop_source halt;
  std::stop_callback forward(stop, [&halt] { halt.request_stop(); });
  core::Result<Digest> digest = core::fail("background task failed");
  auto hash = [&] {
    digest = digest_of(*file, stop);
    if (digest && stored(digest->hash)) halt.request_stop();
  };
  // Joined when it goes out of scope, before what it uses, even if `work` throws.
  std::jthread hasher;
  try {
    hasher = std::jthread(hash);
  } catch (const std::system_error&) {
    // No thread to be had: hash first, then work, one after the other.
    hash();
  }
  work(file, halt.get_token());
  if (hasher.joinable()) hasher.join();
  if (!digest) return std::unexpected(std::move(digest.error()));
  changed = !(stamp_of(file->fd()) == before) || digest->length != file->size_;
  file->size_ = digest->length;
  return Hashed{digest->hash, std::move(file)};
}

std::uint64_t xxh64(std::span<const std::uint8_t> bytes) { return XXH64(bytes.data(), bytes.size(), 0); }

}  // namespace archive::xxhash_cache

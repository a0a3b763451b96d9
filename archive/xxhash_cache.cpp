#include "archive/xxhash_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <cerrno>

#include "core/os_error.h"
#include "file/modify_guard/guard.h"

namespace file::xxhash_cache {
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
  return modify_guard::make_absolute(path);
}

core::Result<Hashed> hash_file(const std::filesystem::path& path, std::stop_token stop) {
  auto opened = OpenedFile::open(path);
  if (!opened) return std::unexpected(std::move(opened.error()));
  std::unique_ptr<XXH64_state_t, StateDeleter> state(XXH64_createState());
  if (!state) return core::fail("out of memory");
  XXH64_reset(state.get(), 0);
  std::vector<std::uint8_t> buffer(kHashChunk);
  std::uint64_t offset = 0;
  for (;;) {
    if (stop.stop_requested()) return core::fail("background task failed");
    auto n = (*opened)->read_at(offset, buffer);
    if (!n) return std::unexpected(std::move(n.error()));
    if (*n == 0) break;
    XXH64_update(state.get(), buffer.data(), *n);
    offset += *n;
  }
  // The compute step sees the length that was hashed, even if the file grows afterwards.
  (*opened)->size_ = offset;
  return Hashed{XXH64_digest(state.get()), std::move(*opened)};
}

std::uint64_t xxh64(std::span<const std::uint8_t> bytes) { return XXH64(bytes.data(), bytes.size(), 0); }

}  // namespace file::xxhash_cache

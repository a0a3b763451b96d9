/*
 * Reads archive bytes at explicit offsets, from an open descriptor or from memory. Reading at or
 * past the end yields 0 bytes; read_exact repeats short reads and turns that 0 into an error. No
 * read position is kept between calls, so readers sharing a source do not disturb each other.
 */
#include "zip/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/os_error.h"

namespace zip::byte_source {

core::Result<void> ByteSource::read_exact(std::uint64_t offset, std::span<std::uint8_t> out) const {
  std::size_t done = 0;
  while (done < out.size()) {
    auto n = read_at(offset + done, out.subspan(done));
    if (!n) return std::unexpected(std::move(n.error()));
    if (*n == 0) return core::fail("unexpected end of archive");
    done += *n;
  }
  return {};
}

core::Result<std::shared_ptr<FileSource>> FileSource::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return core::fail(core::os_error_text(errno));
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    // Saved first, because close may overwrite errno.
    const int err = errno;
    ::close(fd);
    return core::fail(core::os_error_text(err));
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return core::fail(core::os_error_text(EISDIR));
  }
  if (!S_ISREG(st.st_mode)) {
    // A pipe or device has no stable size to find the end records by.
    ::close(fd);
    return core::fail(core::os_error_text(EINVAL));
  }
  return std::shared_ptr<FileSource>(new FileSource(fd, static_cast<std::uint64_t>(st.st_size)));
}

FileSource::~FileSource() { ::close(fd_); }

core::Result<std::size_t> FileSource::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
  // An offset below size_ also fits off_t, since size_ came from st_size.
  if (offset >= size_ || out.empty()) return 0;
  for (;;) {
    const ssize_t n = ::pread(fd_, out.data(), out.size(), static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    // A read interrupted by a signal is simply repeated.
    if (errno != EINTR) return core::fail(core::os_error_text(errno));
  }
}

core::Result<std::size_t> MemorySource::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
  if (offset >= view_.size()) return 0;
  // The check above keeps the subtraction from wrapping; 4 bytes asked at offset 8 of 10 give 2.
  const std::size_t n = std::min<std::uint64_t>(out.size(), view_.size() - offset);
  std::memcpy(out.data(), view_.data() + offset, n);
  return n;
}

}  // namespace zip::byte_source

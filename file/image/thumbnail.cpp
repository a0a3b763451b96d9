/*
 * Reads a picture whole, passes its bytes to the given generator and writes the answer out. The
 * two file steps run as blocking jobs that the coroutine awaits, while the generator runs in the
 * coroutine itself and holds its thread meanwhile. The first failure ends the sequence, so the
 * destination is not opened until a thumbnail exists.
 */
#include "file/image/thumbnail.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/os_error.h"
#include "runtime/blocking.h"

namespace file::image::thumbnail {
namespace {

// A non-zero error means the bytes may be only the part read before the failure, so test it first.
struct ReadOutcome {
  int error = 0;
  std::vector<std::uint8_t> bytes;
};

ReadOutcome read_whole_file(const std::filesystem::path& path) {
  ReadOutcome outcome;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    outcome.error = errno;
    return outcome;
  }
  std::uint8_t buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      outcome.bytes.insert(outcome.bytes.end(), buffer, buffer + n);
      continue;
    }
    // A signal arrived before any data did; the same read is tried again. A result of 0 is the end
    // of the file and leaves the loop.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) outcome.error = errno;
    break;
  }
  ::close(fd);
  return outcome;
}

int write_whole_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved before close, which may set errno itself.
      const int error = errno;
      ::close(fd);
      return error;
    }
    // write may take fewer bytes than offered; the next round goes on from the first byte not yet
    // taken.
    written += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts as well.
  return ::close(fd) == 0 ? 0 : errno;
}

ThumbnailError read_error(int errnum) { return {ThumbnailError::Kind::ReadImage, core::os_error_text(errnum)}; }

}  // namespace

std::string ThumbnailError::text() const {
  switch (kind) {
    case Kind::Threading: return "Threading error: " + cause;
    case Kind::ReadImage: return "Failed to read image: " + cause;
    case Kind::DecodeImage: return "Failed to decode image: " + cause;
    case Kind::ApplyExifOrientation: return "Failed to apply EXIF orientation: " + cause;
    case Kind::EncodeImage: return "Failed to encode image: " + cause;
    case Kind::PsdLoading: return "Failed to handle PSD loading error: " + cause;
    case Kind::PsdImageBuffer: return "Failed to handle PSD image buffer";
  }
  return cause;
}

boost::asio::awaitable<ThumbnailResult<void>> save_thumbnail(std::filesystem::path source,
                                                             std::filesystem::path destination,
                                                             ThumbnailGenerator generate) {
  // The jobs borrow the coroutine's own parameters and locals, which stay in its frame while it is
  // suspended.
  auto read_job = [&source] { return read_whole_file(source); };
  ReadOutcome read = co_await runtime::blocking(std::move(read_job));
  if (read.error != 0) co_return std::unexpected(read_error(read.error));
  // Calling an empty std::function would throw. The test follows the read, so an unreadable source
  // is reported as such even without a generator.
  if (!generate) {
    co_return std::unexpected(ThumbnailError{ThumbnailError::Kind::DecodeImage, "no image decoder is available"});
  }
  ThumbnailResult<std::vector<std::uint8_t>> webp = generate(read.bytes, ResizeType::Preview300x300);
  if (!webp) co_return std::unexpected(webp.error());
  auto write_job = [&destination, &webp] { return write_whole_file(destination, *webp); };
  const int error = co_await runtime::blocking(std::move(write_job));
  if (error != 0) co_return std::unexpected(read_error(error));
  co_return ThumbnailResult<void>{};
}

}  // namespace file::image::thumbnail

/*
 * Makes WebP thumbnails from picture bytes and writes one to disk for a picked file. The leading
 * bytes decide the route: QOI and farbfeld are decoded here to raw pixels, AVIF is refused, and
 * other known formats go to the renderer still encoded. A Photoshop composite joins the raw-pixel
 * route after its length is checked. save_thumbnail runs reading, generating and writing one after
 * the other as blocking jobs and stops at the first failure, which travels back as a
 * ThumbnailError value.
 */
#include "image/thumbnail.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/os_error.h"
#include "image/farbfeld.h"
#include "image/psd.h"
#include "image/qoi.h"
#include "image/render.h"
#include "image/sniff.h"
#include "runtime/blocking.h"

namespace image::thumbnail {
namespace {

// error is 0 or an errno value. After a failed read, bytes may still hold the part that arrived,
// so look at error first.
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
  // The file's size is not asked for beforehand; pieces of up to 64 KiB are appended until read
  // returns 0.
  std::uint8_t buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      outcome.bytes.insert(outcome.bytes.end(), buffer, buffer + n);
      continue;
    }
    // A signal can interrupt the call before any data arrives; that is no failure, so the read is
    // repeated.
    if (n < 0 && errno == EINTR) continue;
    // errno is kept before close, which may overwrite it.
    if (n < 0) outcome.error = errno;
    break;
  }
  ::close(fd);
  return outcome;
}

// Returns 0 or an errno value. Opening already empties the file, so a later failure leaves only
// what was written until then. With O_NOFOLLOW a symbolic link as the last path component fails
// with ELOOP.
int write_whole_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return error;
    }
    // write may take less than it was offered: if 60000 of 100000 bytes went out, the next round
    // offers the remaining 40000.
    written += static_cast<std::size_t>(n);
  }
  // Some file systems report a delayed write error only at close, so its result counts as well.
  return ::close(fd) == 0 ? 0 : errno;
}

ThumbnailError read_error(int errnum) { return {ThumbnailError::Kind::ReadImage, core::os_error_text(errnum)}; }

// Our own readers refuse at the header (the format is not taken: DecodeImage) or while reading
// pixels (ApplyExifOrientation, as for any decoder that fails on pixel data).
ThumbnailResult<std::vector<std::uint8_t>> thumbnail_of_decoded(
    std::expected<pixels::RawImage, pixels::DecodeError> decoded, std::uint32_t side) {
  if (!decoded) {
    const auto kind = decoded.error().stage == pixels::DecodeError::Stage::Header
                          ? ThumbnailError::Kind::DecodeImage
                          : ThumbnailError::Kind::ApplyExifOrientation;
    return std::unexpected(ThumbnailError{kind, std::move(decoded.error().text)});
  }
  return render::thumbnail_of_pixels(*decoded, side);
}

}  // namespace

std::string ThumbnailError::text() const {
  // There is no default case, so a compiler can warn when a new kind lacks its text.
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

ThumbnailResult<std::vector<std::uint8_t>> generate_thumbnail(std::span<const std::uint8_t> bytes, ResizeType size) {
  using sniff::ImageFormat;
  const std::uint32_t side = definitions::side_of(size);
  const auto format = sniff::guess_format(bytes);
  if (!format)
    return std::unexpected(ThumbnailError{ThumbnailError::Kind::DecodeImage, std::string(sniff::kUnknownFormatText)});
  switch (*format) {
    case ImageFormat::Avif:
      return std::unexpected(
          ThumbnailError{ThumbnailError::Kind::DecodeImage, sniff::unsupported_format_text(*format)});
    case ImageFormat::Qoi: return thumbnail_of_decoded(qoi::decode(bytes), side);
    case ImageFormat::Farbfeld: return thumbnail_of_decoded(farbfeld::decode(bytes), side);
    // A format added to the enumeration lands here without a compile error and is handed on
    // encoded.
    default: return render::thumbnail_of_encoded(*format, bytes, side);
  }
}

ThumbnailResult<std::vector<std::uint8_t>> generate_psd_thumbnail(std::span<const std::uint8_t> bytes,
                                                                  ResizeType size) {
  auto composite = psd::read_composite(bytes);
  if (!composite)
    return std::unexpected(ThumbnailError{ThumbnailError::Kind::PsdLoading, std::move(composite.error())});
  // Four bytes per pixel: 40×30 needs 4800. A product that wrapped around would look small and
  // pass the length comparison, so overflow is refused too.
  std::uint64_t needed = 0;
  if (__builtin_mul_overflow(std::uint64_t{composite->width} * 4, std::uint64_t{composite->height}, &needed) ||
      composite->rgba.size() < needed) {
    return std::unexpected(ThumbnailError{ThumbnailError::Kind::PsdImageBuffer, ""});
  }
  pixels::RawImage image{composite->width, composite->height, 4, 8, std::move(composite->rgba)};
  image.data.resize(static_cast<std::size_t>(needed));  // any surplus is not part of the picture
  return render::thumbnail_of_pixels(image, definitions::side_of(size));
}

// The parameters are taken by value and so live in the coroutine frame. The jobs capture them by
// reference and may use them while the coroutine is suspended.
boost::asio::awaitable<ThumbnailResult<void>> save_thumbnail(std::filesystem::path source,
                                                             std::filesystem::path destination,
                                                             ThumbnailGenerator generate) {
  auto read_job = [&source] { return read_whole_file(source); };
  ReadOutcome read = co_await runtime::blocking(std::move(read_job));
  if (read.error != 0) co_return std::unexpected(read_error(read.error));
  // Calling an empty std::function would throw. As this comes after the read, an unreadable source
  // is reported first.
  if (!generate) {
    co_return std::unexpected(ThumbnailError{ThumbnailError::Kind::DecodeImage, "no image decoder is available"});
  }
  auto generate_job = [&generate, &read] { return generate(read.bytes, ResizeType::Preview300x300); };
  ThumbnailResult<std::vector<std::uint8_t>> webp = co_await runtime::blocking(std::move(generate_job));
  if (!webp) co_return std::unexpected(webp.error());
  // The destination is opened only once a finished thumbnail exists, so a failed read or decode
  // leaves an older file there untouched.
  auto write_job = [&destination, &webp] { return write_whole_file(destination, *webp); };
  const int error = co_await runtime::blocking(std::move(write_job));
  if (error != 0) co_return std::unexpected(read_error(error));
  co_return ThumbnailResult<void>{};
}

}  // namespace image::thumbnail

/*
 * Turns a path into preview bytes by way of one content cache per size. get_preview checks the
 * file, settles from its name whether it is a PSD and hands the matching cache a compute step,
 * which receives an opened file and its hash. compute_preview then moves the reading, the hash
 * check and the thumbnail work to the blocking pool. Failures come back as an ImagePreviewError,
 * except an aborted operation, which is thrown on.
 */
#include "image/preview.h"

#include <sys/stat.h>

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include <exception>

#include "file/fs.h"
#include "file/names.h"
#include "logging/path_text.h"
#include "runtime/blocking.h"

namespace image::preview {
namespace {

constexpr std::chrono::seconds kTrustTime{10};

// Folds only A to Z, so the result does not depend on the locale and other bytes must match
// exactly.
bool equals_ascii_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string ImagePreviewError::text() const {
  switch (kind) {
    case Kind::FileNotFound: return "File not found: " + cause;
    case Kind::NotAFile: return "File is not a file: " + cause;
    case Kind::Threading: return "Threading error: " + cause;
    case Kind::CacheHandling: return "Cache handling error: " + cause;
    case Kind::Preview: return "Failed to get preview: " + thumbnail.text();
  }
  return cause;
}

using PreviewBytes = thumbnail::ThumbnailResult<std::vector<std::uint8_t>>;

boost::asio::awaitable<PreviewBytes> compute_preview(archive::xxhash_cache::HashedFile file, bool psd,
                                                     ResizeType size) {
  // The job takes over the open file by move, so it carries all it needs to the blocking pool.
  auto job = [opened = std::move(file.file), hash = file.hash, psd, size]() -> PreviewBytes {
    // The bytes that were hashed, read in one go into one buffer. The preview is stored under
    // that hash, so bytes that changed since (the file rewritten in between) are not used.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(opened->size()));
    auto read = opened->read_at(0, bytes);
    if (!read) return std::unexpected(ThumbnailError{ThumbnailError::Kind::ReadImage, read.error()});
    // A read may give fewer bytes than the size asked for; the unused tail must go before hashing,
    // or its zeros would change the hash.
    bytes.resize(*read);
    if (archive::xxhash_cache::xxh64(bytes) != hash) {
      return std::unexpected(ThumbnailError{ThumbnailError::Kind::ReadImage, "the file changed while it was read"});
    }
    return psd ? thumbnail::generate_psd_thumbnail(bytes, size) : thumbnail::generate_thumbnail(bytes, size);
  };
  try {
    co_return co_await runtime::blocking(std::move(job));
  } catch (const boost::system::system_error& error) {
    // This handler has to stand before the std::exception one, from which system_error derives;
    // otherwise an abort would be turned into a Threading result.
    if (error.code() == boost::asio::error::operation_aborted) throw;
    co_return std::unexpected(ThumbnailError{ThumbnailError::Kind::Threading, error.what()});
  } catch (const std::exception& error) {
    co_return std::unexpected(ThumbnailError{ThumbnailError::Kind::Threading, error.what()});
  }
}

bool is_psd_name(const std::filesystem::path& path) {
  const auto name = file::names::file_name(path);
  if (!name) return false;
  const auto extension = file::names::extension(logging::utf8_lossy(*name));
  return extension && equals_ascii_ignoring_case(*extension, "psd");
}

ImagePreview::ImagePreview(PreviewCache::Clock clock)
    : preview24x24(kTrustTime, clock), preview64x64(kTrustTime, clock), preview300x300(kTrustTime, clock) {}

PreviewCache& ImagePreview::cache_for(ResizeType size) {
  switch (size) {
    case ResizeType::Preview24x24: return preview24x24;
    case ResizeType::Preview64x64: return preview64x64;
    case ResizeType::Preview300x300: break;
  }
  return preview300x300;
}

boost::asio::awaitable<ImagePreviewResult<std::vector<std::uint8_t>>> ImagePreview::get_preview(
    std::filesystem::path path, ResizeType size) {
  using Kind = ImagePreviewError::Kind;
  const auto st = file::fs::metadata(path, true);
  if (!st) co_return std::unexpected(ImagePreviewError{Kind::FileNotFound, logging::path_text(path), {}});
  if (!S_ISREG(st->st_mode)) co_return std::unexpected(ImagePreviewError{Kind::NotAFile, logging::path_text(path), {}});

  const bool psd = is_psd_name(path);
  // A plain lambda, not a coroutine: psd and size are passed by value into compute_preview's own
  // frame, so the running coroutine does not depend on the lambda's captures.
  PreviewCache::Compute compute = [psd, size](archive::xxhash_cache::HashedFile file) {
    return compute_preview(std::move(file), psd, size);
  };
  // The path is moved away here, so the file checks, their error texts and is_psd_name must come
  // before.
  auto preview = co_await cache_for(size).get_or_compute(std::move(path), std::move(compute));
  if (preview) co_return std::move(*preview);
  const auto& error = preview.error();
  switch (error.kind()) {
    case PreviewCache::Error::Kind::AbsolutePath:
    case PreviewCache::Error::Kind::ReadFile:
      co_return std::unexpected(ImagePreviewError{Kind::CacheHandling, error.io_error(), {}});
    case PreviewCache::Error::Kind::Compute: break;
  }
  // A job that threw arrives here too, as a Preview error holding a Threading thumbnail error.
  co_return std::unexpected(ImagePreviewError{Kind::Preview, "", error.compute_error()});
}

}  // namespace image::preview

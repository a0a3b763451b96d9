#pragma once
// Image previews: small square WebP images of the pictures in an item's folder, kept in one
// content cache per preview size for the life of the process, so a preview is computed once per
// file contents and size. Shared by every command as managed state; each cache has its own locks.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/xxhash_cache.h"
#include "image/definitions.h"
#include "image/thumbnail.h"

namespace image::preview {

using definitions::ResizeType;
using thumbnail::ThumbnailError;

struct ImagePreviewError {
  enum class Kind { FileNotFound, NotAFile, Threading, CacheHandling, Preview };
  Kind kind = Kind::FileNotFound;
  std::string cause;         // the path (display form) or the I/O error's text
  ThumbnailError thumbnail;  // Preview only

  // "File not found: " + path, "File is not a file: " + path, "Threading error: " + cause,
  // "Cache handling error: " + I/O error, "Failed to get preview: " + the thumbnail error's text.
  std::string text() const;
};

template <typename T>
using ImagePreviewResult = std::expected<T, ImagePreviewError>;

using PreviewCache = archive::xxhash_cache::XxHashCache<std::vector<std::uint8_t>, ThumbnailError>;

class ImagePreview {
 public:
  // Each cache trusts a path's last hash for 10 seconds; the clock is the caches' wall clock.
  explicit ImagePreview(PreviewCache::Clock clock = &std::chrono::system_clock::now);
  ImagePreview(const ImagePreview&) = delete;
  ImagePreview& operator=(const ImagePreview&) = delete;

  // The WebP bytes of the preview of the file at `path`. The path must name a file (links
  // followed) whenever it is asked for, even when its preview is cached. Names ending in ".psd"
  // (any letter case) are read as Photoshop documents, everything else by its content. Decoding
  // runs on the blocking pool.
  boost::asio::awaitable<ImagePreviewResult<std::vector<std::uint8_t>>> get_preview(std::filesystem::path path,
                                                                                    ResizeType size);

  PreviewCache preview24x24;
  PreviewCache preview64x64;
  PreviewCache preview300x300;

 private:
  PreviewCache& cache_for(ResizeType size);
};

// The caches' compute step: on the blocking pool, reads the bytes that were hashed, checks that
// they still have that hash (a file rewritten in between is ReadImage), runs the PSD or the
// general thumbnail worker on them and frees them. A job that does not complete is Threading; an
// abort of the caller unwinds.
boost::asio::awaitable<thumbnail::ThumbnailResult<std::vector<std::uint8_t>>> compute_preview(
    archive::xxhash_cache::HashedFile file, bool psd, ResizeType size);

// True when the name's extension is "psd" without regard to ASCII letter case.
bool is_psd_name(const std::filesystem::path& path);

}  // namespace image::preview

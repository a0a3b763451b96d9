#pragma once
// Thumbnail files: reading a picture, handing its bytes to the thumbnail worker and writing the
// WebP answer. The worker that decodes and encodes is given by the caller.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "file/image/definitions.h"

namespace file::image::thumbnail {

using definitions::ResizeType;

struct ThumbnailError {
  enum class Kind { Threading, ReadImage, DecodeImage, ApplyExifOrientation, EncodeImage, PsdLoading, PsdImageBuffer };
  Kind kind = Kind::ReadImage;
  std::string cause;  // shown right after the kind's fixed text

  // "Failed to read image: " + cause, and so on; PsdImageBuffer stands alone.
  std::string text() const;
};

template <typename T>
using ThumbnailResult = std::expected<T, ThumbnailError>;

// Turns a whole picture file's bytes into the bytes of a WebP file that fits the square.
using ThumbnailGenerator = std::function<ThumbnailResult<std::vector<std::uint8_t>>(std::span<const std::uint8_t>, ResizeType)>;

// Reads `source` (blocking pool), makes its 300-pixel thumbnail with `generate` in the calling
// task, and writes it to `destination` (created or emptied; a link there is not written through).
// Read and write failures are ReadImage with the system's text.
boost::asio::awaitable<ThumbnailResult<void>> save_thumbnail(std::filesystem::path source,
                                                             std::filesystem::path destination,
                                                             ThumbnailGenerator generate);

}  // namespace file::image::thumbnail

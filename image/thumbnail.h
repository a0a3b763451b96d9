#pragma once
// Thumbnails: the workers that turn a picture's bytes into a small lossless WebP image, and the
// thumbnail file of a picked picture. The workers block (decoding, scaling, encoding) and are
// run on the blocking pool.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "image/definitions.h"

namespace image::thumbnail {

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

// The bytes of a lossless WebP image that fits the square of `size`, made from a whole picture
// file's bytes. The format is taken from the leading bytes, never from a name; the picture is
// turned upright by its EXIF orientation and scaled by area averaging (small pictures are
// enlarged: the larger side always fills the square). Decoding allocates at most 512 MiB, judged
// from the header before any pixel is decoded.
ThumbnailResult<std::vector<std::uint8_t>> generate_thumbnail(std::span<const std::uint8_t> bytes, ResizeType size);

// The same for a Photoshop document (PSD or PSB), from its composite image; no orientation.
// A document the reader refuses is PsdLoading; composite pixels that end early are PsdImageBuffer.
ThumbnailResult<std::vector<std::uint8_t>> generate_psd_thumbnail(std::span<const std::uint8_t> bytes, ResizeType size);

// Turns a whole picture file's bytes into the bytes of a WebP file that fits the square;
// generate_thumbnail is the real one.
using ThumbnailGenerator =
    std::function<ThumbnailResult<std::vector<std::uint8_t>>(std::span<const std::uint8_t>, ResizeType)>;

// Reads `source`, makes its 300-pixel thumbnail with `generate` and writes it to `destination`
// (created or emptied; a link there is not written through). Each step is a job on the blocking
// pool. Read and write failures are ReadImage with the system's text.
boost::asio::awaitable<ThumbnailResult<void>> save_thumbnail(std::filesystem::path source,
                                                             std::filesystem::path destination,
                                                             ThumbnailGenerator generate);

}  // namespace image::thumbnail

#pragma once
// The image library's part of the thumbnail workers: load, orient, scale, encode. libvips is
// started once per process on first use, with its operation cache off so memory stays bounded;
// these calls block and belong on the blocking pool.
#include <cstdint>
#include <span>
#include <vector>

#include "image/pixels.h"
#include "image/sniff.h"
#include "image/thumbnail.h"

namespace image::render {

using thumbnail::ThumbnailResult;

// A picture in one of the formats that libvips loads (all but AVIF, QOI and Farbfeld): its header
// (DecodeImage when refused, or when the decoded pixels would pass the memory limit), its EXIF
// orientation and pixels (ApplyExifOrientation), scaled into the square and encoded as lossless
// WebP (EncodeImage).
ThumbnailResult<std::vector<std::uint8_t>> thumbnail_of_encoded(sniff::ImageFormat format,
                                                                std::span<const std::uint8_t> bytes,
                                                                std::uint32_t side);

// Pixels decoded by our own readers: scaled into the square (no orientation) and encoded.
ThumbnailResult<std::vector<std::uint8_t>> thumbnail_of_pixels(const pixels::RawImage& image, std::uint32_t side);

}  // namespace image::render

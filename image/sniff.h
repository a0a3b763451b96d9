#pragma once
// Picture formats as their leading bytes give them. The file's name plays no part: a text file
// named .jpg is not a picture, and formats without a signature (TGA) are never recognised.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace image::sniff {

// In the order in which the signatures are tried.
enum class ImageFormat { Png, Jpeg, Gif, WebP, Tiff, Dds, Bmp, Ico, Hdr, Avif, OpenExr, Qoi, Pnm, Farbfeld };

// The first format whose signature the bytes begin with; none for anything else (short input too).
std::optional<ImageFormat> guess_format(std::span<const std::uint8_t> bytes);

std::string_view format_name(ImageFormat format);

// The text for bytes whose format is not recognised.
inline constexpr std::string_view kUnknownFormatText = "The image format could not be determined";
// "The image format <name> is not supported", for a recognised format that cannot be decoded.
std::string unsupported_format_text(ImageFormat format);

}  // namespace image::sniff

/*
 * Recognises picture formats by fixed bytes near the start of the data and supplies their display
 * names. A constant table is scanned in order, each entry compared at its own offset, and the
 * first full match decides. WebP alone needs a second comparison, since its container tag is
 * shared with other kinds of file. The names also feed the message for formats that cannot be
 * decoded.
 */
#include "image/sniff.h"

#include <array>
#include <string>

namespace image::sniff {
namespace {

// Bytes that must stand at an offset of the file.
struct Signature {
  ImageFormat format;
  std::size_t offset;
  // Entries with a zero byte inside give their length explicitly; built from a plain literal,
  // "MM\x00\x2a" would stop at the zero and be just "MM".
  std::string_view bytes;
};

// Order matters: the first match wins.
constexpr std::array kSignatures = {
    Signature{ImageFormat::Png, 0, std::string_view("\x89PNG\r\n\x1a\n", 8)},
    Signature{ImageFormat::Jpeg, 0, std::string_view("\xff\xd8\xff", 3)},
    Signature{ImageFormat::Gif, 0, "GIF89a"},
    Signature{ImageFormat::Gif, 0, "GIF87a"},
    Signature{ImageFormat::WebP, 0, "RIFF"},  // and "WEBP" at 8, tested below
    Signature{ImageFormat::Tiff, 0, std::string_view("MM\x00\x2a", 4)},
    Signature{ImageFormat::Tiff, 0, std::string_view("II\x2a\x00", 4)},
    Signature{ImageFormat::Dds, 0, "DDS "},
    Signature{ImageFormat::Bmp, 0, "BM"},
    Signature{ImageFormat::Ico, 0, std::string_view("\x00\x00\x01\x00", 4)},
    Signature{ImageFormat::Hdr, 0, "#?RADIANCE"},
    Signature{ImageFormat::Hdr, 0, "#?RGBE"},
    Signature{ImageFormat::Avif, 4, "ftypavif"},
    Signature{ImageFormat::OpenExr, 0, std::string_view("\x76\x2f\x31\x01", 4)},
    Signature{ImageFormat::Qoi, 0, "qoif"},
    Signature{ImageFormat::Pnm, 0, "P1"},
    Signature{ImageFormat::Pnm, 0, "P2"},
    Signature{ImageFormat::Pnm, 0, "P3"},
    Signature{ImageFormat::Pnm, 0, "P4"},
    Signature{ImageFormat::Pnm, 0, "P5"},
    Signature{ImageFormat::Pnm, 0, "P6"},
    Signature{ImageFormat::Pnm, 0, "P7"},
    Signature{ImageFormat::Farbfeld, 0, "farbfeld"},
};

// Input too short for the signature is a mismatch, not an error: "ftypavif" at offset 4 needs 12
// bytes. The size test must come first, as the loop indexes unchecked.
bool matches_at(std::span<const std::uint8_t> bytes, std::size_t offset, std::string_view expected) {
  if (bytes.size() < offset + expected.size()) return false;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // The cast matters where char is signed: 0x89 would otherwise compare as -119 and PNG would
    // not match.
    if (bytes[offset + i] != static_cast<std::uint8_t>(expected[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<ImageFormat> guess_format(std::span<const std::uint8_t> bytes) {
  for (const auto& signature : kSignatures) {
    if (!matches_at(bytes, signature.offset, signature.bytes)) continue;
    // Bytes 4 to 7 hold the RIFF length, so the tag at 8 is tested apart. Other RIFF files, such
    // as WAV, go on through the table and end with no format.
    if (signature.format == ImageFormat::WebP && !matches_at(bytes, 8, "WEBP")) continue;
    return signature.format;
  }
  return std::nullopt;
}

std::string_view format_name(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png: return "PNG";
    case ImageFormat::Jpeg: return "JPEG";
    case ImageFormat::Gif: return "GIF";
    case ImageFormat::WebP: return "WebP";
    case ImageFormat::Tiff: return "TIFF";
    case ImageFormat::Dds: return "DDS";
    case ImageFormat::Bmp: return "BMP";
    case ImageFormat::Ico: return "ICO";
    case ImageFormat::Hdr: return "HDR";
    case ImageFormat::Avif: return "AVIF";
    case ImageFormat::OpenExr: return "OpenEXR";
    case ImageFormat::Qoi: return "QOI";
    case ImageFormat::Pnm: return "PNM";
    case ImageFormat::Farbfeld: return "Farbfeld";
  }
  // Reached only by a value outside the enumerators; a new format needs its own case above.
  return "unknown";
}

std::string unsupported_format_text(ImageFormat format) {
  return "The image format " + std::string(format_name(format)) + " is not supported";
}

}  // namespace image::sniff

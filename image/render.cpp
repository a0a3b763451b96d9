#include "image/render.h"

#include <fmt/format.h>
#include <vips/vips.h>
#include <webp/encode.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <utility>

#include "image/resize.h"
#include "logging/log.h"

namespace image::render {
namespace {

using sniff::ImageFormat;
using thumbnail::ThumbnailError;
using Kind = ThumbnailError::Kind;

// Owns one reference to an image.
class Image {
 public:
  Image() = default;
  explicit Image(VipsImage* image) : image_(image) {}
  Image(Image&& other) noexcept : image_(std::exchange(other.image_, nullptr)) {}
  Image& operator=(Image&& other) noexcept {
    std::swap(image_, other.image_);
    return *this;
  }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  ~Image() {
    if (image_ != nullptr) g_object_unref(image_);
  }
  VipsImage* get() const { return image_; }
  VipsImage* operator->() const { return image_; }
  VipsImage** out() { return &image_; }

 private:
  VipsImage* image_ = nullptr;
};

constexpr const char* kLogTarget = "file::image::render";

std::string start_error;  // set once, under the once flag

// The library's own warnings (a damaged tile, a CRC mismatch) go to our log rather than to
// standard error; the failures they lead to are reported as errors of their own.
void log_vips_message(const gchar*, GLogLevelFlags level, const gchar* message, gpointer) {
  if ((level & G_LOG_LEVEL_CRITICAL) != 0)
    logging::warn(kLogTarget, "{}", message);
  else
    logging::debug(kLogTarget, "{}", message);
}

bool start_vips() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] {
    if (VIPS_INIT("quorvel") != 0) {
      char* text = vips_error_buffer_copy();
      start_error = std::string("libvips could not be started: ") + text;
      g_free(text);
      return;
    }
    // Every picture is seen once per content and size (the preview cache keeps the result), so
    // vips' own cache would only hold memory; one worker per pipeline, since the blocking pool
    // runs several pipelines at once.
    vips_cache_set_max(0);
    vips_cache_set_max_mem(0);
    vips_cache_set_max_files(0);
    vips_concurrency_set(1);
    g_log_set_handler("VIPS", static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK & ~G_LOG_LEVEL_ERROR), log_vips_message,
                      nullptr);
    started = true;
  });
  return started;
}

// The library's pending error text, which is then cleared.
std::string vips_error_text() {
  char* raw = vips_error_buffer_copy();
  std::string text = raw != nullptr ? raw : "";
  g_free(raw);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text.empty() ? std::string("unknown image library error") : text;
}

std::unexpected<ThumbnailError> failure(Kind kind) { return std::unexpected(ThumbnailError{kind, vips_error_text()}); }
std::unexpected<ThumbnailError> failure(Kind kind, std::string text) {
  return std::unexpected(ThumbnailError{kind, std::move(text)});
}

// The header of the picture, nothing decoded yet. `shrink` is JPEG's shrink-on-load factor.
int load(ImageFormat format, std::span<const std::uint8_t> bytes, int shrink, Image& out) {
  void* data = const_cast<std::uint8_t*>(bytes.data());  // the loaders only read it
  const std::size_t size = bytes.size();
  // A picture the decoder cannot read to its end fails rather than showing grey.
  const auto access = VIPS_ACCESS_SEQUENTIAL;
  const auto fail_on = VIPS_FAIL_ON_ERROR;
  switch (format) {
    case ImageFormat::Png:
      return vips_pngload_buffer(data, size, out.out(), "access", access, "fail_on", fail_on, nullptr);
    case ImageFormat::Jpeg:
      return vips_jpegload_buffer(data, size, out.out(), "access", access, "fail_on", fail_on, "shrink", shrink,
                                  nullptr);
    case ImageFormat::Gif:
      return vips_gifload_buffer(data, size, out.out(), "access", access, "fail_on", fail_on, nullptr);
    case ImageFormat::WebP:
      return vips_webpload_buffer(data, size, out.out(), "access", access, "fail_on", fail_on, nullptr);
    case ImageFormat::Tiff:
      return vips_tiffload_buffer(data, size, out.out(), "access", access, "fail_on", fail_on, nullptr);
    case ImageFormat::Hdr:
      return vips_radload_buffer(data, size, out.out(), "access", access, "fail_on", fail_on, nullptr);
    case ImageFormat::Pnm:
      // libvips reads P1 to P6 itself; the arbitrary-map form P7 goes through ImageMagick.
      if (size >= 2 && bytes[1] != '7') {
        VipsSource* source = vips_source_new_from_memory(data, size);
        if (source == nullptr) return -1;
        const int rc = vips_ppmload_source(source, out.out(), "access", access, "fail_on", fail_on, nullptr);
        g_object_unref(source);
        return rc;
      }
      [[fallthrough]];
    case ImageFormat::Dds:
    case ImageFormat::Bmp:
    case ImageFormat::Ico:
    case ImageFormat::OpenExr:
      return vips_magickload_buffer(data, size, out.out(), "access", access, "fail_on", fail_on, nullptr);
    case ImageFormat::Avif:
    case ImageFormat::Qoi:
    case ImageFormat::Farbfeld: break;
  }
  vips_error("quorvel", "%s", sniff::unsupported_format_text(format).c_str());
  return -1;
}

std::size_t sample_size(VipsBandFormat format) {
  const auto size = vips_format_sizeof(format);
  return size > 0 ? static_cast<std::size_t>(size) : 1;
}

// The largest of JPEG's shrink-on-load factors that still leaves at least `target` pixels.
int jpeg_shrink(std::uint32_t width, std::uint32_t height, resize::Size target) {
  for (int factor : {8, 4, 2}) {
    const auto f = static_cast<std::uint32_t>(factor);
    if ((width + f - 1) / f >= target.width && (height + f - 1) / f >= target.height) return factor;
  }
  return 1;
}

// 8-bit sRGB or grey (1 to 4 bands: grey, grey + alpha, RGB, RGBA). Extra channels past those
// (spot colours, masks) are dropped.
int to_8bit(Image& image) {
  Image decoded;
  if (vips_image_decode(image.get(), decoded.out()) != 0) return -1;
  image = std::move(decoded);
  if (vips_colourspace_issupported(image.get())) {
    const auto interpretation = vips_image_guess_interpretation(image.get());
    const bool grey = interpretation == VIPS_INTERPRETATION_B_W || interpretation == VIPS_INTERPRETATION_GREY16;
    Image converted;
    if (vips_colourspace(image.get(), converted.out(), grey ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB,
                         nullptr) != 0) {
      return -1;
    }
    image = std::move(converted);
  }
  const bool grey = image->Type == VIPS_INTERPRETATION_B_W || image->Bands <= 2;
  const int keep = std::min(image->Bands, grey ? 2 : 4);
  if (keep < image->Bands) {
    Image kept;
    if (vips_extract_band(image.get(), kept.out(), 0, "n", keep, nullptr) != 0) return -1;
    image = std::move(kept);
  }
  if (image->BandFmt != VIPS_FORMAT_UCHAR) {
    Image cast;
    const bool shift = image->BandFmt == VIPS_FORMAT_USHORT;
    if (vips_cast(image.get(), cast.out(), VIPS_FORMAT_UCHAR, "shift", shift, nullptr) != 0) return -1;
    image = std::move(cast);
  }
  // Tagged so that the alpha test below agrees with the band count.
  Image tagged;
  const auto tag = image->Bands <= 2 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
  if (vips_copy(image.get(), tagged.out(), "interpretation", tag, nullptr) != 0) return -1;
  image = std::move(tagged);
  return 0;
}

// Float samples (colour premultiplied by alpha when there is alpha) box-shrunk by whole factors so
// that at least `target` pixels are left: the exact area mean, streamed, which keeps the pixels
// held in memory small whatever the picture's size.
int prepare(Image& image, resize::Size target) {
  Image floated;
  if (vips_image_hasalpha(image.get())) {
    if (vips_premultiply(image.get(), floated.out(), nullptr) != 0) return -1;
  } else if (vips_cast(image.get(), floated.out(), VIPS_FORMAT_FLOAT, nullptr) != 0) {
    return -1;
  }
  image = std::move(floated);
  const int hshrink = std::max(1, image->Xsize / static_cast<int>(target.width));
  const int vshrink = std::max(1, image->Ysize / static_cast<int>(target.height));
  if (hshrink > 1 || vshrink > 1) {
    Image shrunk;
    if (vips_shrink(image.get(), shrunk.out(), static_cast<double>(hshrink), static_cast<double>(vshrink), nullptr) !=
        0) {
      return -1;
    }
    image = std::move(shrunk);
  }
  return 0;
}

// Rounds the averaged samples back to 8-bit RGB or RGBA (grey is widened, alpha undone).
std::vector<std::uint8_t> to_rgb8(const std::vector<float>& samples, int channels, std::size_t pixel_count,
                                  int* out_channels) {
  const bool alpha = channels == 2 || channels == 4;
  const int colours = alpha ? channels - 1 : channels;
  const int out = alpha ? 4 : 3;
  *out_channels = out;
  std::vector<std::uint8_t> rgb(pixel_count * static_cast<std::size_t>(out));
  auto quantise = [](float value) { return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0l, 255l)); };
  for (std::size_t i = 0; i < pixel_count; ++i) {
    const float* px = &samples[i * static_cast<std::size_t>(channels)];
    std::uint8_t* dst = &rgb[i * static_cast<std::size_t>(out)];
    const float a = alpha ? px[channels - 1] : 255.0f;
    const float unpremultiply = alpha ? (a > 0.0f ? 255.0f / a : 0.0f) : 1.0f;
    for (int c = 0; c < 3; ++c) dst[c] = quantise(px[colours == 1 ? 0 : c] * unpremultiply);
    if (alpha) dst[3] = quantise(a);
  }
  return rgb;
}

// Turns 8-bit RGB(A) pixels upright by the EXIF orientation (1 to 8).
ThumbnailResult<std::vector<std::uint8_t>> turned(std::vector<std::uint8_t> rgb, resize::Size& size, int channels,
                                                  int orientation) {
  if (orientation == 1) return rgb;
  Image wrapped(vips_image_new_from_memory(rgb.data(), rgb.size(), static_cast<int>(size.width),
                                           static_cast<int>(size.height), channels, VIPS_FORMAT_UCHAR));
  if (wrapped.get() == nullptr) return failure(Kind::ApplyExifOrientation);
  Image tagged;
  if (vips_copy(wrapped.get(), tagged.out(), "interpretation", VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
    return failure(Kind::ApplyExifOrientation);
  }
  vips_image_set_int(tagged.get(), VIPS_META_ORIENTATION, orientation);
  Image upright;
  if (vips_autorot(tagged.get(), upright.out(), nullptr) != 0) return failure(Kind::ApplyExifOrientation);
  std::size_t length = 0;
  void* memory = vips_image_write_to_memory(upright.get(), &length);
  if (memory == nullptr) return failure(Kind::ApplyExifOrientation);
  size = {static_cast<std::uint32_t>(upright->Xsize), static_cast<std::uint32_t>(upright->Ysize)};
  std::vector<std::uint8_t> out(static_cast<std::uint8_t*>(memory), static_cast<std::uint8_t*>(memory) + length);
  g_free(memory);
  return out;
}

// libwebp's lossless encoder straight away: a bare VP8L file, with none of the metadata chunks
// that a general image writer adds. Its fast preset: on photos and drawings alike it takes a
// fraction of the time of the default effort for files a few per cent larger, and a preview is
// encoded once per content and size.
constexpr int kLosslessPreset = 1;

ThumbnailResult<std::vector<std::uint8_t>> encode_webp(const std::vector<std::uint8_t>& rgb, resize::Size size,
                                                       int channels) {
  WebPConfig config;
  if (WebPConfigInit(&config) == 0 || WebPConfigLosslessPreset(&config, kLosslessPreset) == 0) {
    return failure(Kind::EncodeImage, "WebP encoder version mismatch");
  }
  WebPPicture picture;
  if (WebPPictureInit(&picture) == 0) return failure(Kind::EncodeImage, "WebP encoder version mismatch");
  picture.use_argb = 1;
  picture.width = static_cast<int>(size.width);
  picture.height = static_cast<int>(size.height);
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  const int imported = channels == 4 ? WebPPictureImportRGBA(&picture, rgb.data(), picture.width * 4)
                                     : WebPPictureImportRGB(&picture, rgb.data(), picture.width * 3);
  const bool encoded = imported != 0 && WebPEncode(&config, &picture) != 0;
  const int error = picture.error_code;
  WebPPictureFree(&picture);
  if (!encoded) {
    WebPMemoryWriterClear(&writer);
    return failure(Kind::EncodeImage, fmt::format("WebP encoding of a {}x{} picture failed (error code {})", size.width,
                                                  size.height, error));
  }
  std::vector<std::uint8_t> bytes(writer.mem, writer.mem + writer.size);
  WebPMemoryWriterClear(&writer);
  return bytes;
}

// The oriented, encoded thumbnail of a prepared image: its pixels are computed here, so a
// failure to decode them is ApplyExifOrientation.
ThumbnailResult<std::vector<std::uint8_t>> finish(Image& image, resize::Size target, int orientation) {
  std::size_t size = 0;
  void* memory = vips_image_write_to_memory(image.get(), &size);
  if (memory == nullptr) return failure(Kind::ApplyExifOrientation);
  const resize::Size from{static_cast<std::uint32_t>(image->Xsize), static_cast<std::uint32_t>(image->Ysize)};
  const int channels = image->Bands;
  std::vector<float> scaled =
      resize::area_average(static_cast<const float*>(memory), from, static_cast<std::uint32_t>(channels), target);
  g_free(memory);
  int out_channels = 0;
  std::vector<std::uint8_t> rgb = to_rgb8(scaled, channels, std::size_t{target.width} * target.height, &out_channels);
  auto upright = turned(std::move(rgb), target, out_channels, orientation);
  if (!upright) return std::unexpected(upright.error());
  return encode_webp(*upright, target, out_channels);
}

bool swaps_sides(int orientation) { return orientation >= 5 && orientation <= 8; }

}  // namespace

ThumbnailResult<std::vector<std::uint8_t>> thumbnail_of_encoded(ImageFormat format, std::span<const std::uint8_t> bytes,
                                                                std::uint32_t side) {
  if (!start_vips()) return failure(Kind::DecodeImage, start_error);
  Image image;
  if (load(format, bytes, 1, image) != 0) return failure(Kind::DecodeImage);
  const auto width = static_cast<std::uint32_t>(image->Xsize);
  const auto height = static_cast<std::uint32_t>(image->Ysize);
  if (!pixels::within_limit(width, height,
                            std::uint64_t{static_cast<std::uint32_t>(image->Bands)} * sample_size(image->BandFmt))) {
    return failure(Kind::DecodeImage, pixels::kMemoryLimitText);
  }
  const int orientation = std::clamp(vips_image_get_orientation(image.get()), 1, 8);
  // The size rule applies to the upright picture; scaling happens before the turn.
  resize::Size target =
      swaps_sides(orientation) ? resize::fit_square(height, width, side) : resize::fit_square(width, height, side);
  if (swaps_sides(orientation)) std::swap(target.width, target.height);

  if (format == ImageFormat::Jpeg) {
    const int shrink = jpeg_shrink(width, height, target);
    if (shrink > 1) {
      Image smaller;
      if (load(format, bytes, shrink, smaller) != 0) return failure(Kind::DecodeImage);
      image = std::move(smaller);
    }
  }
  if (to_8bit(image) != 0 || prepare(image, target) != 0) return failure(Kind::ApplyExifOrientation);
  return finish(image, target, orientation);
}

ThumbnailResult<std::vector<std::uint8_t>> thumbnail_of_pixels(const pixels::RawImage& raw, std::uint32_t side) {
  if (!start_vips()) return failure(Kind::DecodeImage, start_error);
  const auto format = raw.bits == 16 ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR;
  Image wrapped(vips_image_new_from_memory(raw.data.data(), raw.data.size(), static_cast<int>(raw.width),
                                           static_cast<int>(raw.height), raw.channels, format));
  if (wrapped.get() == nullptr) return failure(Kind::ApplyExifOrientation);
  const bool grey = raw.channels <= 2;
  const auto interpretation = grey ? (raw.bits == 16 ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_B_W)
                                   : (raw.bits == 16 ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB);
  Image image;
  if (vips_copy(wrapped.get(), image.out(), "interpretation", interpretation, nullptr) != 0) {
    return failure(Kind::ApplyExifOrientation);
  }
  const resize::Size target = resize::fit_square(raw.width, raw.height, side);
  if (to_8bit(image) != 0 || prepare(image, target) != 0) return failure(Kind::ApplyExifOrientation);
  return finish(image, target, 1);
}

}  // namespace image::render

/*
 * Reads the merged image of a PSD or PSB file into 8-bit RGBA. read_composite takes the header,
 * then steps over three length-prefixed sections in file order, keeping the first for its palette,
 * and reaches the image data. It walks the rows twice: once to count the leading rows the file can
 * hold for the channels in use, which sizes the buffer, and once to decode them. A last pass turns
 * grey, palette and CMYK samples into RGB. A malformed header or section gives an error text,
 * whereas short or broken image data gives fewer rows.
 */
#include "image/psd.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

#include "core/bytes.h"
#include "image/pixels.h"

namespace image::psd {
namespace {

enum ColorMode : std::uint16_t { Bitmap = 0, Grayscale = 1, Indexed = 2, Rgb = 3, Cmyk = 4, Duotone = 8 };
enum Compression : std::uint16_t { Raw = 0, PackBits = 1 };

constexpr std::size_t kHeaderSize = 26;
constexpr std::size_t kPaletteSize = 768;

// A big-endian cursor that keeps pos_ within the span, so left() cannot wrap. A failed be or skip
// leaves the position where it was.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::size_t pos() const { return pos_; }
  std::size_t left() const { return bytes_.size() - pos_; }
  std::optional<std::uint64_t> be(std::size_t width) {
    if (left() < width) return std::nullopt;
    const std::uint64_t value = core::bytes::be(bytes_.data() + pos_, width);
    pos_ += width;
    return value;
  }
  bool skip(std::uint64_t count) {
    if (left() < count) return false;
    pos_ += static_cast<std::size_t>(count);
    return true;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

std::unexpected<std::string> refuse(std::string text) { return std::unexpected(std::move(text)); }

// One row of PackBits data into `row`; false when the data ends before the row is full.
bool unpack_row(std::span<const std::uint8_t> src, std::span<std::uint8_t> row) {
  std::size_t in = 0;
  std::size_t out = 0;
  while (out < row.size() && in < src.size()) {
    // A header of 2 copies the next 3 bytes, -3 repeats the next byte 1 + 3 = 4 times, and -128
    // does nothing.
    const auto header = static_cast<std::int8_t>(src[in++]);
    if (header >= 0) {
      const std::size_t count = static_cast<std::size_t>(header) + 1;
      if (src.size() - in < count) return false;
      // A packet that runs past the row's end is cut to fit; writing all of it would overrun the
      // buffer.
      const std::size_t taken = std::min(count, row.size() - out);
      std::memcpy(row.data() + out, src.data() + in, taken);
      in += count;
      out += taken;
    } else if (header != -128) {
      if (in >= src.size()) return false;
      const auto count = static_cast<std::size_t>(1 - header);
      const std::size_t taken = std::min(count, row.size() - out);
      std::memset(row.data() + out, src[in++], taken);
      out += taken;
    }
  }
  return out == row.size();
}

// Reduces one sample to 8 bits. The default branch is depth 32, as read_header lets through 1, 8,
// 16 and 32 only.
std::uint8_t sample_at(std::span<const std::uint8_t> row, std::uint16_t depth, std::size_t x) {
  switch (depth) {
    // The leftmost pixel is the top bit of its byte: x = 10 reads byte 1 shifted right by 5.
    case 1: return ((row[x >> 3] >> (7 - (x & 7))) & 1) != 0 ? 0 : 255;  // 1 is black
    case 8: return row[x];
    case 16: {
      const unsigned value = core::bytes::be16(&row[2 * x]);
      // Scales with rounding: 32768 gives (8355840 + 32767) / 65535 = 128, and 65535 gives 255.
      return static_cast<std::uint8_t>((value * 255 + 32767) / 65535);
    }
    default: {
      const std::uint32_t bits = core::bytes::be32(&row[4 * x]);
      const auto value = std::bit_cast<float>(bits);
      if (!(value > 0.0f)) return 0;  // NaN too
      if (value >= 1.0f) return 255;
      return static_cast<std::uint8_t>(std::lround(value * 255.0f));
    }
  }
}

struct Header {
  std::uint16_t version = 1;
  std::uint16_t channels = 0;
  std::uint32_t height = 0;
  std::uint32_t width = 0;
  std::uint16_t depth = 0;
  std::uint16_t mode = 0;
};

std::expected<Header, std::string> read_header(Reader& reader) {
  // The 26 bytes cover the reads below (4 + 2 + 6 + 2 + 4 + 4 + 2 + 2), which is why their
  // optionals are dereferenced unchecked.
  if (reader.left() < kHeaderSize) return refuse(fmt::format("HeaderTooShort {{ length: {} }}", reader.left()));
  const auto signature = *reader.be(4);
  if (signature != 0x38425053) return refuse("InvalidSignature");  // "8BPS"
  Header header;
  header.version = static_cast<std::uint16_t>(*reader.be(2));
  if (header.version != 1 && header.version != 2) {
    return refuse(fmt::format("UnsupportedVersion {{ version: {} }}", header.version));
  }
  reader.skip(6);
  header.channels = static_cast<std::uint16_t>(*reader.be(2));
  header.height = static_cast<std::uint32_t>(*reader.be(4));
  header.width = static_cast<std::uint32_t>(*reader.be(4));
  header.depth = static_cast<std::uint16_t>(*reader.be(2));
  header.mode = static_cast<std::uint16_t>(*reader.be(2));
  if (header.channels < 1 || header.channels > 56) {
    return refuse(fmt::format("InvalidChannelCount {{ channels: {} }}", header.channels));
  }
  const std::uint32_t max_side = header.version == 1 ? 30000 : 300000;
  if (header.width < 1 || header.height < 1 || header.width > max_side || header.height > max_side) {
    return refuse(fmt::format("InvalidDimensions {{ width: {}, height: {} }}", header.width, header.height));
  }
  // Worked out here but refused after the switch, so an unknown mode is reported ahead of a bad
  // depth. Bitmap takes depth 1 only, indexed 8 only, the rest 8, 16 or 32.
  const bool bitmap = header.mode == Bitmap;
  const bool depth_ok =
      bitmap ? header.depth == 1
             : (header.depth == 8 || ((header.depth == 16 || header.depth == 32) && header.mode != Indexed));
  switch (header.mode) {
    case Bitmap:
    case Grayscale:
    case Indexed:
    case Duotone: break;
    case Rgb:
      if (header.channels < 3)
        return refuse(fmt::format("NotEnoughChannels {{ mode: \"RGB\", channels: {} }}", header.channels));
      break;
    case Cmyk:
      if (header.channels < 4)
        return refuse(fmt::format("NotEnoughChannels {{ mode: \"CMYK\", channels: {} }}", header.channels));
      break;
    default: return refuse(fmt::format("UnsupportedColorMode {{ mode: {} }}", header.mode));
  }
  if (!depth_ok) return refuse(fmt::format("UnsupportedDepth {{ depth: {} }}", header.depth));
  return header;
}

// Skips a section given by its length field; the bytes of the section are answered.
std::expected<std::span<const std::uint8_t>, std::string> section(Reader& reader, std::span<const std::uint8_t> bytes,
                                                                  std::size_t length_width, const char* name) {
  auto length = reader.be(length_width);
  if (!length) return refuse(fmt::format("SectionTooShort {{ section: \"{}\" }}", name));
  // Taken before the skip, whose success proves that the length lies inside the file; the subspan
  // below depends on that.
  const std::size_t start = reader.pos();
  if (!reader.skip(*length))
    return refuse(fmt::format("SectionTooLong {{ section: \"{}\", length: {} }}", name, *length));
  return bytes.subspan(start, static_cast<std::size_t>(*length));
}

// Where channel `channel` puts its samples: an RGBA slot, or the separate black plane of CMYK.
constexpr int kBlackPlane = 4;
constexpr int kUnused = -1;

// Channels without a slot are not decoded and do not limit the number of rows, yet their data
// still has to be stepped over. In CMYK the fourth channel is black, so alpha is the fifth; in
// grey it is the second.
int slot_of(const Header& header, std::size_t channel) {
  switch (header.mode) {
    case Rgb: return channel < 3 ? static_cast<int>(channel) : channel == 3 ? 3 : kUnused;
    case Cmyk: return channel < 3 ? static_cast<int>(channel) : channel == 3 ? kBlackPlane : channel == 4 ? 3 : kUnused;
    case Indexed:
    case Bitmap: return channel == 0 ? 0 : kUnused;
    default: return channel == 0 ? 0 : channel == 1 ? 3 : kUnused;  // grey, duotone
  }
}

}  // namespace

std::expected<Composite, std::string> read_composite(std::span<const std::uint8_t> bytes) {
  Reader reader(bytes);
  auto header = read_header(reader);
  if (!header) return std::unexpected(header.error());
  auto colors = section(reader, bytes, 4, "color mode data");
  if (!colors) return std::unexpected(colors.error());
  // The palette lookups at the end read up to index 767 and rely on this check.
  if (header->mode == Indexed && colors->size() < kPaletteSize) return refuse("MissingPalette");
  if (auto resources = section(reader, bytes, 4, "image resources"); !resources)
    return std::unexpected(resources.error());
  if (auto layers = section(reader, bytes, header->version == 1 ? 4 : 8, "layer and mask information"); !layers) {
    return std::unexpected(layers.error());
  }

  Composite composite;
  composite.width = header->width;
  composite.height = header->height;
  const bool cmyk = header->mode == Cmyk;
  const std::uint64_t planes = cmyk ? 5 : 4;
  if (!pixels::within_limit(header->width, header->height, planes)) {
    return refuse(fmt::format("MemoryLimitExceeded {{ needed: {}, limit: {} }}",
                              *pixels::decoded_size(header->width, header->height, planes),
                              pixels::kDecodeMemoryLimit));
  }
  auto compression = reader.be(2);
  if (!compression) return composite;  // no image data at all
  if (*compression != Raw && *compression != PackBits) {
    return refuse(fmt::format("UnsupportedCompression {{ compression: {} }}", *compression));
  }

  const std::size_t width = header->width;
  const std::size_t height = header->height;
  const std::size_t row_bytes = (width * header->depth + 7) / 8;
  const std::size_t rows = std::size_t{header->channels} * height;

  // PackBits data starts with the byte count of every row; a table cut short leaves no row.
  const std::size_t count_width = header->version == 1 ? 2 : 4;
  const std::size_t table_start = reader.pos();
  const bool packbits = *compression == PackBits;
  if (packbits && reader.left() / count_width < rows) return composite;
  const std::size_t data_start = packbits ? table_start + rows * count_width : table_start;

  // Every row in file order (channel by channel, top to bottom) with where its data lies. A row is
  // `present` when its data lies inside the file and, packed, is long enough to fill a row at all
  // (a run gives at most 128 bytes for 2).
  const std::size_t shortest_packed = 2 * ((row_bytes + 127) / 128);
  auto for_each_row = [&](auto&& visit) {
    std::size_t offset = data_start;
    for (std::size_t channel = 0; channel < header->channels; ++channel) {
      for (std::size_t y = 0; y < height; ++y) {
        std::size_t length = row_bytes;
        if (packbits) {
          const std::uint8_t* count = bytes.data() + table_start + (channel * height + y) * count_width;
          length = count_width == 2 ? std::size_t{core::bytes::be16(count)} : std::size_t{core::bytes::be32(count)};
        }
        // offset may be one past the size, so it is compared before the subtraction, which would
        // wrap otherwise.
        const bool present =
            offset <= bytes.size() && bytes.size() - offset >= length && (!packbits || length >= shortest_packed);
        visit(channel, y, present ? bytes.subspan(offset, length) : std::span<const std::uint8_t>{}, present);
        // Once a row runs past the end, the offset sticks at size + 1, so later rows are absent
        // too and the sum cannot keep growing.
        offset = std::min(offset + length, bytes.size() + 1);
      }
    }
  };

  // The pixels are allocated for the rows whose data the file holds, at most: a header that claims
  // more than the file carries costs nothing.
  std::vector<std::size_t> present_rows(header->channels, 0);
  // A packed row that is too short can be followed by good ones; the flag stops the count at the
  // first gap, so present_rows is the length of an unbroken run from the top.
  std::vector<bool> broken(header->channels, false);
  for_each_row([&](std::size_t channel, std::size_t, std::span<const std::uint8_t>, bool present) {
    if (!present) broken[channel] = true;
    if (!broken[channel]) ++present_rows[channel];
  });
  std::size_t complete_rows = height;
  bool has_alpha = false;
  for (std::size_t channel = 0; channel < header->channels; ++channel) {
    const int slot = slot_of(*header, channel);
    if (slot == kUnused) continue;
    has_alpha = has_alpha || slot == 3;
    complete_rows = std::min(complete_rows, present_rows[channel]);
  }

  const std::size_t pixel_count = width * complete_rows;
  // Without an alpha channel the 255 set here stays as the opaque alpha.
  composite.rgba.assign(pixel_count * 4, has_alpha ? 0 : 255);
  std::vector<std::uint8_t> black(cmyk ? pixel_count : 0, 0);
  std::vector<std::uint8_t> row(row_bytes);
  std::vector<std::size_t> decoded_rows(header->channels, 0);
  for_each_row([&](std::size_t channel, std::size_t y, std::span<const std::uint8_t> source, bool present) {
    const int slot = slot_of(*header, channel);
    // A row that fails to unpack leaves decoded_rows at its own number, so the channel's later
    // rows no longer match y and are skipped.
    if (slot == kUnused || y >= complete_rows || !present || decoded_rows[channel] != y) return;
    if (packbits) {
      if (!unpack_row(source, row)) return;
    } else {
      std::memcpy(row.data(), source.data(), row_bytes);
    }
    for (std::size_t x = 0; x < width; ++x) {
      const std::uint8_t value = sample_at(row, header->depth, x);
      if (slot == kBlackPlane)
        black[y * width + x] = value;
      else
        composite.rgba[(y * width + x) * 4 + static_cast<std::size_t>(slot)] = value;
    }
    decoded_rows[channel] = y + 1;
  });
  // Unpacking may have failed in rows that looked long enough, so the row count is lowered again
  // to what every used channel decoded.
  for (std::size_t channel = 0; channel < header->channels; ++channel) {
    if (slot_of(*header, channel) != kUnused) complete_rows = std::min(complete_rows, decoded_rows[channel]);
  }

  const auto* palette = colors->data();
  for (std::size_t i = 0; i < complete_rows * width; ++i) {
    std::uint8_t* px = &composite.rgba[i * 4];
    switch (header->mode) {
      case Rgb: break;
      // With a colour of 200 and black at 128 the result is (25600 + 127) / 255 = 100.
      case Cmyk:
        // Samples are stored inverted (255 is no ink), so each colour is its sample times black's.
        for (int c = 0; c < 3; ++c) px[c] = static_cast<std::uint8_t>((px[c] * black[i] + 127) / 255);
        break;
      case Indexed: {
        // Saved first, because px[0] is overwritten by the red value. The palette holds 256 reds,
        // then 256 greens, then 256 blues.
        const std::uint8_t index = px[0];
        px[0] = palette[index];
        px[1] = palette[256 + index];
        px[2] = palette[512 + index];
        break;
      }
      // Grey, duotone and bitmap hold one value in the red slot, which is spread to the other two.
      default: px[1] = px[2] = px[0];
    }
  }
  // Drops rows that were allocated but not decoded in every used channel; width and height keep
  // the header's values, so callers must go by the size of rgba.
  composite.rgba.resize(complete_rows * width * 4);
  return composite;
}

}  // namespace image::psd

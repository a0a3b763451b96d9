#pragma once
// The decompressors of the methods the reader accepts, each behind one streaming interface.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "zip/byte_source.h"
#include "zip/inflate64.h"

namespace zip::decoders {

enum Method : std::uint16_t {
  Stored = 0,
  Deflate = 8,
  Deflate64 = 9,
  Bzip2 = 12,
  Lzma = 14,
  Zstd = 93,
  Xz = 95,
};

bool is_supported_method(std::uint16_t method);

// The compressed bytes of one entry, [offset, offset + size) of the source, read in chunks.
class CompressedInput final : public inflate64::Input {
 public:
  static constexpr std::size_t chunk_size = 64 * 1024;
  CompressedInput(std::shared_ptr<const byte_source::ByteSource> source, std::uint64_t offset, std::uint64_t size)
      : source_(std::move(source)), offset_(offset), left_(size) {}

  core::Result<std::span<const std::uint8_t>> next_chunk() override;
  // Reads straight into `out` (no chunk buffer), for stored data; 0 at the end.
  core::Result<std::size_t> read_direct(std::span<std::uint8_t> out);
  std::uint64_t left() const { return left_; }
  // True once reading the archive failed (as opposed to the data being bad).
  bool failed() const { return failed_; }

 private:
  std::shared_ptr<const byte_source::ByteSource> source_;
  std::uint64_t offset_;
  std::uint64_t left_;
  std::vector<std::uint8_t> buffer_;
  bool failed_ = false;
};

class Decoder {
 public:
  virtual ~Decoder() = default;
  // Writes up to `out.size()` bytes (fewer only near the end); 0 once the compressed stream ended.
  virtual core::Result<std::size_t> read(std::span<std::uint8_t> out) = 0;
};

struct DecoderOptions {
  std::uint16_t method = Stored;
  std::uint16_t flags = 0;              // general-purpose flags (bit 1: LZMA end marker)
  std::uint64_t uncompressed_size = 0;  // as recorded; bounds the LZMA dictionary
};

// Largest dictionary (LZMA, XZ) or window (zstd) a decoder may allocate.
inline constexpr std::uint64_t kMemoryLimit = std::uint64_t{256} << 20;

core::Result<std::unique_ptr<Decoder>> make_decoder(const DecoderOptions& options, CompressedInput input);

}  // namespace zip::decoders

/*
 * Turns the compressed bytes of one entry into plain bytes, one caller's buffer at a time.
 * make_decoder picks a decoder by method number and gives it the CompressedInput, which holds the
 * position in the archive. The zlib, bzip2, liblzma and zstd decoders share ChunkedDecoder::read,
 * which fetches chunks and calls the decoder's own step until the buffer is full or the stream
 * ends; stored and deflate64 data do without that loop. A library must be set up before it
 * decodes, which make_decoder sees to except for raw LZMA, whose settings come from the entry's
 * first nine bytes.
 */
#include "zip/decoders.h"

#include <bzlib.h>
#include <fmt/format.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>

namespace zip::decoders {
namespace {

// Inflate64Decoder::read compares the inflater's error with this exact text to tell a cut-off
// stream from bad data, so a change of wording can change which errors get its prefix.
constexpr const char* kTruncated = "unexpected end of compressed data";

class StoredDecoder final : public Decoder {
 public:
  explicit StoredDecoder(CompressedInput input) : input_(std::move(input)) {}
  core::Result<std::size_t> read(std::span<std::uint8_t> out) override { return input_.read_direct(out); }

 private:
  CompressedInput input_;
};

// Shared loop of the library decoders: feed chunks until the output is full or the stream ends.
template <typename Derived>
class ChunkedDecoder : public Decoder {
 public:
  // Goes round until out is full or the stream has finished, so a short count means the end of the
  // stream. A failure part-way returns the error alone, without the count of bytes already written
  // to out.
  core::Result<std::size_t> read(std::span<std::uint8_t> out) override {
    std::size_t produced = 0;
    while (produced < out.size() && !ended_) {
      // in_ looks into input_'s buffer, which the next chunk overwrites, so a new one is fetched
      // only when the old one is used up.
      if (in_.empty() && !input_ended_) {
        auto chunk = input_.next_chunk();
        if (!chunk) return std::unexpected(std::move(chunk.error()));
        in_ = *chunk;
        // An empty chunk means every compressed byte has been handed over. step is still called
        // after that, since a library may hold output it had no room to write.
        input_ended_ = in_.empty();
      }
      const std::size_t before_in = in_.size();
      auto step = static_cast<Derived*>(this)->step(in_, out.subspan(produced), input_ended_);
      if (!step) return std::unexpected(std::move(step.error()));
      const auto [consumed, written, finished] = *step;
      in_ = in_.subspan(consumed);
      produced += written;
      ended_ = finished;
      if (!finished && consumed == 0 && written == 0) {
        // No progress with all input given means the stream was cut short.
        if (input_ended_) return core::fail(kTruncated);
        // There was input and room for output, yet neither moved; the same call again would change
        // nothing and the loop would never end.
        if (before_in != 0) return core::fail("compressed data could not be decoded");
      }
    }
    return produced;
  }

 protected:
  // The counts may not exceed the spans given to step, because read cuts both spans by them.
  // finished ends the stream for good, and compressed bytes after it are left undecoded.
  struct Step {
    std::size_t consumed;
    std::size_t written;
    bool finished;
  };

 private:
  // Only Derived itself can be built on this loop.
  friend Derived;
  explicit ChunkedDecoder(CompressedInput input) : input_(std::move(input)) {}

  CompressedInput input_;
  std::span<const std::uint8_t> in_;
  bool input_ended_ = false;
  bool ended_ = false;
};

class ZlibDecoder final : public ChunkedDecoder<ZlibDecoder> {
 public:
  explicit ZlibDecoder(CompressedInput input) : ChunkedDecoder(std::move(input)) {}
  ~ZlibDecoder() override {
    if (ready_) inflateEnd(&z_);
  }
  // Separate from the constructor so that a failure can be returned. The object must stay where it
  // is afterwards, because zlib's state keeps a pointer back to z_.
  core::Result<void> init() {
    // Negative window bits ask for raw deflate, as ZIP entries carry no zlib header or checksum;
    // 15 allows the full 32 KiB window.
    if (inflateInit2(&z_, -15) != Z_OK) return core::fail("out of memory");
    ready_ = true;
    return {};
  }
  core::Result<Step> step(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, bool) {
    z_.next_in = const_cast<Bytef*>(in.data());
    // zlib counts in 32 bits. Without the cap a length of exactly 4 GiB would be cast to 0; with
    // it, read comes round again for the rest.
    z_.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size(), UINT32_MAX));
    z_.next_out = out.data();
    z_.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size(), UINT32_MAX));
    const uInt in_before = z_.avail_in;
    const uInt out_before = z_.avail_out;
    const int ret = inflate(&z_, Z_NO_FLUSH);
    // Z_BUF_ERROR only says that no progress was possible. It passes as a step of zero counts, and
    // read decides whether that means a cut-off stream.
    if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR) {
      if (ret == Z_MEM_ERROR) return core::fail("out of memory");
      return core::fail(fmt::format("invalid deflate data: {}", z_.msg ? z_.msg : "unknown error"));
    }
    return Step{in_before - z_.avail_in, out_before - z_.avail_out, ret == Z_STREAM_END};
  }

 private:
  z_stream z_{};
  bool ready_ = false;
};

class Bzip2Decoder final : public ChunkedDecoder<Bzip2Decoder> {
 public:
  explicit Bzip2Decoder(CompressedInput input) : ChunkedDecoder(std::move(input)) {}
  ~Bzip2Decoder() override {
    if (ready_) BZ2_bzDecompressEnd(&s_);
  }
  core::Result<void> init() {
    if (BZ2_bzDecompressInit(&s_, 0, 0) != BZ_OK) return core::fail("out of memory");
    ready_ = true;
    return {};
  }
  core::Result<Step> step(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, bool) {
    s_.next_in = const_cast<char*>(reinterpret_cast<const char*>(in.data()));
    s_.avail_in = static_cast<unsigned>(std::min<std::size_t>(in.size(), UINT32_MAX));
    s_.next_out = reinterpret_cast<char*>(out.data());
    s_.avail_out = static_cast<unsigned>(std::min<std::size_t>(out.size(), UINT32_MAX));
    const unsigned in_before = s_.avail_in;
    const unsigned out_before = s_.avail_out;
    const int ret = BZ2_bzDecompress(&s_);
    // bzip2 answers BZ_OK even when it could do nothing for lack of input, so a cut-off stream
    // shows up in read as a step without progress.
    if (ret != BZ_OK && ret != BZ_STREAM_END) {
      if (ret == BZ_MEM_ERROR) return core::fail("out of memory");
      if (ret == BZ_DATA_ERROR_MAGIC) return core::fail("invalid bzip2 data: not a bzip2 stream");
      return core::fail("invalid bzip2 data: data is corrupt");
    }
    return Step{in_before - s_.avail_in, out_before - s_.avail_out, ret == BZ_STREAM_END};
  }

 private:
  bz_stream s_{};
  bool ready_ = false;
};

std::string lzma_error(const char* format, lzma_ret ret) {
  const char* what = "unknown error";
  switch (ret) {
    case LZMA_MEM_ERROR: what = "out of memory"; break;
    case LZMA_MEMLIMIT_ERROR: what = "needs more memory than the 256 MiB limit"; break;
    case LZMA_FORMAT_ERROR: what = "not in the xz format"; break;
    case LZMA_OPTIONS_ERROR: what = "unsupported options"; break;
    case LZMA_DATA_ERROR: what = "data is corrupt"; break;
    case LZMA_BUF_ERROR: return kTruncated;
    default: break;
  }
  return fmt::format("invalid {} data: {}", format, what);
}

// liblzma for both XZ streams and the raw LZMA1 data of the ZIP "LZMA" method.
class LzmaDecoder final : public ChunkedDecoder<LzmaDecoder> {
 public:
  LzmaDecoder(CompressedInput input, const char* format) : ChunkedDecoder(std::move(input)), format_(format) {}
  ~LzmaDecoder() override { lzma_end(&s_); }
  lzma_stream& stream() { return s_; }

  core::Result<Step> step(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, bool input_ended) {
    // Until all nine ZIP header bytes are in, input goes to the header and not to liblzma. XZ data
    // leaves header_needed_ at 0 and skips this.
    if (header_needed_ > 0) return read_header(in);
    s_.next_in = in.data();
    s_.avail_in = in.size();
    s_.next_out = out.data();
    s_.avail_out = out.size();
    // LZMA_FINISH promises that no more input will come, so it may be passed only after the empty
    // chunk that marks the end.
    const lzma_ret ret = lzma_code(&s_, input_ended ? LZMA_FINISH : LZMA_RUN);
    if (ret != LZMA_OK && ret != LZMA_STREAM_END) return core::fail(lzma_error(format_, ret));
    return Step{in.size() - s_.avail_in, out.size() - s_.avail_out, ret == LZMA_STREAM_END};
  }

  // The ZIP LZMA header: version (2 bytes), properties size (2 bytes, 5), then the properties.
  void expect_zip_header(std::uint64_t uncompressed_size, bool end_marker) {
    header_needed_ = 9;
    uncompressed_size_ = uncompressed_size;
    end_marker_ = end_marker;
  }

 private:
  // Collects the header across chunks: if the first one gave 4 bytes, header_needed_ is 5 and the
  // next bytes go to header_ + 4. It writes no output, but read counts the consumed bytes as
  // progress.
  core::Result<Step> read_header(std::span<const std::uint8_t> in) {
    const std::size_t n = std::min<std::size_t>(header_needed_, in.size());
    // An entry with no compressed bytes gives an empty span whose data() is null.
    std::copy_n(in.begin(), n, header_ + (9 - header_needed_));
    header_needed_ -= n;
    if (header_needed_ == 0) {
      if (auto r = start_raw(); !r) return std::unexpected(std::move(r.error()));
    } else if (n == 0) {
      return core::fail(kTruncated);
    }
    return Step{n, 0, false};
  }

  core::Result<void> start_raw() {
    const unsigned props_size = header_[2] | (header_[3] << 8);
    if (props_size != 5) return core::fail("invalid LZMA data: unexpected properties size");
    // One byte packs three settings as (pb * 5 + lp) * 9 + lc. For 93, lc is 93 % 9 = 3, and the
    // remaining 10 gives lp = 10 % 5 = 0 and pb = 10 / 5 = 2. The highest valid value is 224.
    unsigned d = header_[4];
    if (d >= 9 * 5 * 5) return core::fail("invalid LZMA data: invalid properties");
    lzma_options_lzma options{};
    options.lc = d % 9;
    d /= 9;
    options.lp = d % 5;
    options.pb = d / 5;
    std::uint64_t dict = header_[5] | (header_[6] << 8) | (header_[7] << 16) | (std::uint64_t{header_[8]} << 24);
    // The decoder never reaches back past the start of the data, so a dictionary larger than the
    // entry is never needed; this keeps a lying header from reserving memory.
    dict = std::max<std::uint64_t>(std::min(dict, uncompressed_size_), 4096);
    // Tested after the clamp above: a header asking for 1 GiB in a 10,000-byte entry passes with
    // 10,000. Passing also means that the cast below loses nothing.
    if (dict > kMemoryLimit) return core::fail("invalid LZMA data: needs more memory than the 256 MiB limit");
    options.dict_size = static_cast<std::uint32_t>(dict);
    // With an end marker (flag bit 1) the stream says where it ends, and a recorded size that
    // disagrees shows as a size mismatch; without one the recorded size is the only end there is.
    lzma_set_ext_size(options, end_marker_ ? UINT64_MAX : uncompressed_size_);
    options.ext_flags = 0;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    const lzma_ret ret = lzma_raw_decoder(&s_, filters);
    if (ret != LZMA_OK) return core::fail(lzma_error(format_, ret));
    return {};
  }

  lzma_stream s_ = LZMA_STREAM_INIT;
  const char* format_;
  std::size_t header_needed_ = 0;
  std::uint8_t header_[9] = {};
  std::uint64_t uncompressed_size_ = 0;
  bool end_marker_ = false;
};

class ZstdDecoder final : public ChunkedDecoder<ZstdDecoder> {
 public:
  explicit ZstdDecoder(CompressedInput input) : ChunkedDecoder(std::move(input)) {}
  ~ZstdDecoder() override { ZSTD_freeDCtx(ctx_); }
  core::Result<void> init() {
    ctx_ = ZSTD_createDCtx();
    if (!ctx_) return core::fail("out of memory");
    // 2^28 = 256 MiB, the same limit as the other dictionaries.
    ZSTD_DCtx_setParameter(ctx_, ZSTD_d_windowLogMax, 28);
    return {};
  }
  core::Result<Step> step(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, bool input_ended) {
    if (in.empty() && input_ended) {
      // All frames complete: the end. Otherwise a frame was cut short.
      if (frame_complete_) return Step{0, 0, true};
      return core::fail(kTruncated);
    }
    ZSTD_inBuffer input{in.data(), in.size(), 0};
    ZSTD_outBuffer output{out.data(), out.size(), 0};
    const std::size_t ret = ZSTD_decompressStream(ctx_, &output, &input);
    if (ZSTD_isError(ret)) return core::fail(fmt::format("invalid zstd data: {}", ZSTD_getErrorName(ret)));
    // 0 means that a frame is fully decoded and written out. Another may follow in the same entry,
    // so this is not yet the end of the stream; that is settled at the top of step, once the input
    // has run out.
    frame_complete_ = ret == 0;
    return Step{input.pos, output.pos, false};
  }

 private:
  ZSTD_DCtx* ctx_ = nullptr;
  bool frame_complete_ = false;
};

class Inflate64Decoder final : public Decoder {
 public:
  explicit Inflate64Decoder(CompressedInput input)
      : input_(std::move(input)), inflater_(inflate64::Format::Deflate64) {}
  core::Result<std::size_t> read(std::span<std::uint8_t> out) override {
    auto n = inflater_.read(out, input_);
    // Archive read errors and cut-off streams pass unchanged, and only bad data gets the prefix.
    // failed() is needed because a read error and a decoding error both arrive as plain text.
    if (!n && !input_.failed() && n.error() != kTruncated) {
      return core::fail("invalid deflate64 data: " + n.error());
    }
    return n;
  }

 private:
  CompressedInput input_;
  inflate64::Inflater inflater_;
};

}  // namespace

// Keep in step with make_decoder: a method listed here but without a case there would pass this
// test and then fail to open.
bool is_supported_method(std::uint16_t method) {
  switch (method) {
    case Stored:
    case Deflate:
    case Deflate64:
    case Bzip2:
    case Lzma:
    case Zstd:
    case Xz: return true;
    default: return false;
  }
}

// Each call overwrites the bytes behind the span returned before. A 150,000-byte entry comes as
// 65,536, 65,536 and 18,928 bytes when the source fills each request; a 300-byte entry allocates
// only 300.
core::Result<std::span<const std::uint8_t>> CompressedInput::next_chunk() {
  if (left_ == 0) return std::span<const std::uint8_t>{};
  if (buffer_.empty()) buffer_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(chunk_size, left_)));
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), left_));
  auto n = source_->read_at(offset_, std::span(buffer_).first(want));
  if (!n || *n == 0) {
    failed_ = true;
    if (!n) return std::unexpected(std::move(n.error()));
    return core::fail("unexpected end of archive");
  }
  offset_ += *n;
  left_ -= *n;
  return std::span<const std::uint8_t>(buffer_.data(), *n);
}

core::Result<std::size_t> CompressedInput::read_direct(std::span<std::uint8_t> out) {
  // An empty out has to return here, or the zero-byte read below could be taken for the end of the
  // archive.
  if (left_ == 0 || out.empty()) return 0;
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left_));
  auto n = source_->read_at(offset_, out.first(want));
  if (!n) return std::unexpected(std::move(n.error()));
  if (*n == 0) return core::fail("unexpected end of archive");
  offset_ += *n;
  left_ -= *n;
  return *n;
}

core::Result<std::unique_ptr<Decoder>> make_decoder(const DecoderOptions& options, CompressedInput input) {
  switch (options.method) {
    case Stored: return std::make_unique<StoredDecoder>(std::move(input));
    case Deflate: {
      auto d = std::make_unique<ZlibDecoder>(std::move(input));
      if (auto r = d->init(); !r) return std::unexpected(std::move(r.error()));
      return d;
    }
    case Deflate64: return std::make_unique<Inflate64Decoder>(std::move(input));
    case Bzip2: {
      auto d = std::make_unique<Bzip2Decoder>(std::move(input));
      if (auto r = d->init(); !r) return std::unexpected(std::move(r.error()));
      return d;
    }
    case Lzma: {
      auto d = std::make_unique<LzmaDecoder>(std::move(input), "LZMA");
      d->expect_zip_header(options.uncompressed_size, (options.flags & 0x2) != 0);
      return d;
    }
    case Xz: {
      auto d = std::make_unique<LzmaDecoder>(std::move(input), "xz");
      // With flags 0 a single xz stream is decoded. The limit covers the decoder's whole memory
      // use, not just the dictionary.
      const lzma_ret ret = lzma_stream_decoder(&d->stream(), kMemoryLimit, 0);
      if (ret != LZMA_OK) return core::fail(lzma_error("xz", ret));
      return d;
    }
    case Zstd: {
      auto d = std::make_unique<ZstdDecoder>(std::move(input));
      if (auto r = d->init(); !r) return std::unexpected(std::move(r.error()));
      return d;
    }
    default: return core::fail(fmt::format("unsupported compression method {}", options.method));
  }
}

}  // namespace zip::decoders

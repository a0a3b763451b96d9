/*
 * Turns positioned reads into forward-only streams, each keeping an offset that advances by the
 * count the source returned. For gzip, refill() tops up the compressed buffer while read() drives
 * inflate() into the caller's span and steps from member to member. A gzip failure is stored and
 * returned again by later reads, and a finished stream keeps answering 0.
 */
#include "archive/tar/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace archive::tar {
namespace {

constexpr std::size_t kInputChunk = 256 * 1024;

}  // namespace

core::Result<std::size_t> PlainStream::read(std::span<std::uint8_t> out) {
  auto n = source_->read_at(offset_, out);
  if (n) offset_ += *n;
  return n;
}

GzipStream::GzipStream(std::shared_ptr<const zip::byte_source::ByteSource> source)
    : source_(std::move(source)), stream_(std::make_unique<z_stream_s>()) {
  std::memset(stream_.get(), 0, sizeof(z_stream_s));
}

GzipStream::~GzipStream() {
  if (initialised_) inflateEnd(stream_.get());
}

// Reads more compressed bytes behind what is still unread; false at the end of the source.
core::Result<bool> GzipStream::refill() {
  if (input_.empty()) input_.resize(kInputChunk);
  const std::size_t keep = stream_->avail_in;
  // read() refills with at most one byte unread, which must move to the front so that a magic
  // number split across two reads is seen whole.
  if (keep != 0 && stream_->next_in != input_.data()) std::memmove(input_.data(), stream_->next_in, keep);
  auto n = source_->read_at(offset_, std::span<std::uint8_t>(input_).subspan(keep));
  if (!n) return std::unexpected(std::move(n.error()));
  offset_ += *n;
  stream_->next_in = input_.data();
  stream_->avail_in = static_cast<uInt>(keep + *n);
  return *n != 0;
}

core::Result<std::size_t> GzipStream::read(std::span<std::uint8_t> out) {
  if (!error_.empty()) return core::fail(error_);
  if (finished_ || out.empty()) return std::size_t{0};
  auto fail = [this](std::string text) -> core::Result<std::size_t> {
    error_ = std::move(text);
    return core::fail(error_);
  };
  if (!initialised_) {
    // Adding 16 to the window bits makes zlib expect a gzip header and check the trailer's CRC and
    // length.
    if (inflateInit2(stream_.get(), 16 + MAX_WBITS) != Z_OK) return fail("failed to initialise the gzip decoder");
    initialised_ = true;
  }
  // zlib counts output in a 32-bit uInt, so one call yields at most 1 GiB; callers must already
  // accept short reads.
  const std::size_t want = std::min<std::size_t>(out.size(), 1u << 30);
  stream_->next_out = out.data();
  stream_->avail_out = static_cast<uInt>(want);
  while (stream_->avail_out != 0) {
    if (member_ended_) {
      // Another member follows only when its magic bytes do.
      if (stream_->avail_in < 2) {
        auto more = refill();
        if (!more) return fail(more.error());
      }
      if (stream_->avail_in < 2 || stream_->next_in[0] != 0x1f || stream_->next_in[1] != 0x8b) {
        finished_ = true;
        break;
      }
      // Prepares for the next member while keeping zlib's allocated state and the unread input.
      inflateReset(stream_.get());
      member_ended_ = false;
    }
    if (stream_->avail_in == 0) {
      auto more = refill();
      if (!more) return fail(more.error());
      if (!*more) return fail("unexpected end of file");
    }
    const int rc = inflate(stream_.get(), Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      member_ended_ = true;
    } else if (rc == Z_BUF_ERROR) {
      // No progress with the input at hand: only more input can help.
      if (stream_->avail_in != 0) return fail("corrupt deflate stream");
    } else if (rc != Z_OK) {
      return fail(stream_->msg ? stream_->msg : "corrupt deflate stream");
    }
  }
  return want - stream_->avail_out;
}

}  // namespace archive::tar

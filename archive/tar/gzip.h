#pragma once
// Byte streams the tar reader pulls from: bytes as they are, or a gzip (RFC 1952) stream
// decompressed on the fly from positioned reads. Memory stays at two fixed buffers whatever the
// archive's size.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"
#include "zip/byte_source.h"

struct z_stream_s;

namespace archive::tar {

class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Up to `out.size()` bytes; 0 only at the end of the stream.
  virtual core::Result<std::size_t> read(std::span<std::uint8_t> out) = 0;
};

// The source's bytes from the start, unchanged.
class PlainStream final : public ByteStream {
 public:
  explicit PlainStream(std::shared_ptr<const zip::byte_source::ByteSource> source) : source_(std::move(source)) {}
  core::Result<std::size_t> read(std::span<std::uint8_t> out) override;

 private:
  std::shared_ptr<const zip::byte_source::ByteSource> source_;
  std::uint64_t offset_ = 0;
};

// Members written one after another are read as one stream, as gzip itself does; bytes after the
// last member that do not start another one end the stream. A stream that stops inside a member
// fails with "unexpected end of file"; corrupt data with zlib's description.
class GzipStream final : public ByteStream {
 public:
  explicit GzipStream(std::shared_ptr<const zip::byte_source::ByteSource> source);
  ~GzipStream() override;
  GzipStream(const GzipStream&) = delete;
  GzipStream& operator=(const GzipStream&) = delete;
  core::Result<std::size_t> read(std::span<std::uint8_t> out) override;

 private:
  core::Result<bool> refill();

  std::shared_ptr<const zip::byte_source::ByteSource> source_;
  std::unique_ptr<z_stream_s> stream_;
  std::vector<std::uint8_t> input_;
  std::uint64_t offset_ = 0;  // next byte of the source to read
  bool initialised_ = false;
  bool member_ended_ = false;  // the last member's end was reached
  bool finished_ = false;
  std::string error_;
};

}  // namespace archive::tar

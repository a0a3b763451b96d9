#pragma once
// The file the content cache hashed, as the random-access bytes the archive readers read from:
// the same open file, limited to the length that was hashed.
#include <memory>

#include "archive/xxhash_cache.h"
#include "zip/byte_source.h"

namespace archive::archive_source {

class OpenedFileSource final : public zip::byte_source::ByteSource {
 public:
  explicit OpenedFileSource(std::shared_ptr<const xxhash_cache::OpenedFile> file) : file_(std::move(file)) {}
  std::uint64_t size() const override { return file_->size(); }
  core::Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    if (offset >= file_->size()) return std::size_t{0};
    const std::uint64_t room = file_->size() - offset;
    if (out.size() > room) out = out.first(static_cast<std::size_t>(room));
    return file_->read_at(offset, out);
  }

 private:
  std::shared_ptr<const xxhash_cache::OpenedFile> file_;
};

}  // namespace archive::archive_source

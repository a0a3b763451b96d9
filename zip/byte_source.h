#pragma once
// Random-access bytes an archive is read from: an open file (positioned reads, so several entry
// readers can share it across threads) or bytes in memory.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "core/result.h"

namespace zip::byte_source {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Reads up to `out.size()` bytes at `offset`; fewer only at the end. Safe to call concurrently.
  virtual core::Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
  // Reads exactly `out.size()` bytes or fails ("unexpected end of archive" when the file is short).
  core::Result<void> read_exact(std::uint64_t offset, std::span<std::uint8_t> out) const;
};

class FileSource final : public ByteSource {
 public:
  // Opens a regular file for reading; errors are the system's text ("<strerror> (os error N)").
  static core::Result<std::shared_ptr<FileSource>> open(const std::filesystem::path& path);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  std::uint64_t size() const override { return size_; }
  core::Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override;

 private:
  FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  int fd_;
  std::uint64_t size_;
};

class MemorySource final : public ByteSource {
 public:
  // Owns its bytes.
  explicit MemorySource(std::vector<std::uint8_t> bytes) : owned_(std::move(bytes)), view_(owned_) {}
  // Views bytes that the caller keeps alive.
  static std::shared_ptr<MemorySource> view(std::span<const std::uint8_t> bytes) {
    return std::shared_ptr<MemorySource>(new MemorySource(bytes));
  }

  // The view points into `owned_`, so a copy would point into the original.
  MemorySource(const MemorySource&) = delete;
  MemorySource& operator=(const MemorySource&) = delete;

  std::uint64_t size() const override { return view_.size(); }
  core::Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override;

 private:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : view_(bytes) {}
  std::vector<std::uint8_t> owned_;
  std::span<const std::uint8_t> view_;
};

}  // namespace zip::byte_source

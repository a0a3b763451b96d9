#pragma once
// A streaming tar reader: POSIX ustar, GNU long names ('L', 'K') and PAX extended headers ('x',
// 'g'). Entries come in archive order; content is read or skipped chunk by chunk, so memory never
// follows a size that a header declares. A damaged header (bad checksum, unreadable number) or a
// damaged extension record is skipped and reading goes on, block by block, so every step moves
// forward through the stream and the reader can never loop.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/tar/gzip.h"
#include "core/result.h"

namespace archive::tar {

struct Entry {
  std::string name;        // the full name: PAX path, GNU long name, or ustar prefix + "/" + name
  char type = '0';         // the header's type flag
  std::uint64_t size = 0;  // content bytes that follow the header
};

class TarReader {
 public:
  // Extension records (long names, PAX headers) longer than this count as damaged.
  static constexpr std::uint64_t kMaxExtensionSize = 1 << 20;

  explicit TarReader(ByteStream& stream) : stream_(stream) {}

  // The next entry, after skipping what is left of the current one; nothing at the end of the
  // archive (a zero block or the end of the stream). Fails when the stream fails or stops inside
  // a block.
  core::Result<std::optional<Entry>> next();

  // Content of the current entry; 0 at its end.
  core::Result<std::size_t> read(std::span<std::uint8_t> out);
  // The rest of the current entry's content, grown as it is read; fails past `limit` bytes.
  core::Result<std::vector<std::uint8_t>> read_all(std::uint64_t limit = UINT64_MAX);

  // Headers and extension records skipped as damaged so far.
  std::uint64_t damaged() const { return damaged_; }

 private:
  core::Result<bool> read_block(std::uint8_t* block);  // false at a clean end of the stream
  core::Result<void> skip(std::uint64_t bytes);

  ByteStream& stream_;
  std::uint64_t left_ = 0;     // content bytes of the current entry not yet read
  std::uint64_t padding_ = 0;  // bytes up to the next block boundary after the content
  std::uint64_t damaged_ = 0;
  bool ended_ = false;
};

}  // namespace archive::tar

/*
 * Checks how the entries of a ZIP file lie in it, then opens and verifies the data of single
 * entries. Opening turns the directory records into extents, from which the position that each
 * entry's data must not pass is computed once and kept beside the entries. Opening an entry
 * measures its real local header against that limit before a decoder is built. The reader handed
 * out counts and checksums what the decoder yields, and signals a normal end only when both agree
 * with the directory record.
 */
#include "zip/archive.h"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <numeric>
#include <optional>

#include "core/bytes.h"

namespace zip::archive {
namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::size_t kLocalHeaderSize = 30;

using core::bytes::le16;
using core::bytes::le32;

// Entries must not share bytes: overlapping entries are how a small archive claims to expand to
// terabytes. Each entry's local header and data must end before the next header in the file
// (`next`, the position of the following entry in file order, or none for the last).
core::Result<void> check_room(std::span<const Extent> extents, std::size_t at, std::optional<std::size_t> next,
                              std::uint64_t directory_start) {
  const Extent& entry = extents[at];
  const std::uint64_t limit = next ? extents[*next].local_header_offset : directory_start;
  const std::uint64_t room = limit >= entry.local_header_offset ? limit - entry.local_header_offset : 0;
  // The comparisons run in this order so that no unsigned subtraction wraps. With a header at 100,
  // a limit of 180 and 50 compressed bytes, room is 80 and 80 - 30 = 50 just fits; 51 bytes would
  // fail. The name and extra field after the fixed header are not counted, because their lengths
  // stand in the local header, which is read only in open_entry.
  if (limit < entry.local_header_offset || room < kLocalHeaderSize || room - kLocalHeaderSize < entry.compressed_size) {
    if (next) return core::fail(fmt::format("entries {} and {} overlap", at, *next));
    return core::fail(fmt::format("entry {} lies outside the archive", at));
  }
  return {};
}

// Writers almost always list entries in file order; then the order is already there.
bool in_file_order(std::span<const Extent> extents) {
  return std::is_sorted(extents.begin(), extents.end(),
                        [](const Extent& a, const Extent& b) { return a.local_header_offset < b.local_header_offset; });
}

}  // namespace

core::Result<std::vector<std::uint64_t>> data_limits(std::span<const Extent> extents, std::uint64_t directory_start) {
  const std::size_t count = extents.size();
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  if (!in_file_order(extents)) {
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      const auto pa = extents[a].local_header_offset;
      const auto pb = extents[b].local_header_offset;
      // Equal offsets fall back to the index, so the pair named in the error does not depend on
      // the sort. Such a pair has a room of 0 and is rejected.
      return pa != pb ? pa < pb : a < b;
    });
  }
  std::vector<std::uint64_t> limits(count);
  for (std::size_t k = 0; k < count; ++k) {
    const auto next = k + 1 < count ? std::optional<std::size_t>(order[k + 1]) : std::nullopt;
    if (auto room = check_room(extents, order[k], next, directory_start); !room) return std::unexpected(room.error());
    // Stored under the directory index, not the sorted one, so limits line up with the entries.
    // Offsets {200, 0} with the directory at 300 give the order {1, 0} and the limits {300, 200}.
    limits[order[k]] = next ? extents[*next].local_header_offset : directory_start;
  }
  return limits;
}

core::Result<void> check_no_overlap(std::span<const Extent> extents, std::uint64_t directory_start) {
  if (!in_file_order(extents)) {
    auto limits = data_limits(extents, directory_start);
    if (!limits) return std::unexpected(std::move(limits.error()));
    return {};
  }
  const std::size_t count = extents.size();
  for (std::size_t k = 0; k < count; ++k) {
    // File order equals directory order here, so the neighbour is simply k + 1 and no sorted index
    // list is needed.
    const auto next = k + 1 < count ? std::optional<std::size_t>(k + 1) : std::nullopt;
    if (auto room = check_room(extents, k, next, directory_start); !room) return room;
  }
  return {};
}

core::Result<ZipArchive> ZipArchive::open(std::shared_ptr<const byte_source::ByteSource> source) {
  auto directory = central_directory::read(*source);
  if (!directory) return std::unexpected(std::move(directory.error()));
  std::vector<Extent> extents;
  extents.reserve(directory->entries.size());
  for (const Entry& entry : directory->entries) extents.push_back({entry.local_header_offset, entry.compressed_size});
  // All entries are checked up front: one overlap makes the whole archive fail to open, even if
  // the entries concerned would not be read.
  auto limits = data_limits(extents, directory->start);
  if (!limits) return std::unexpected(std::move(limits.error()));

  ZipArchive archive;
  archive.source_ = std::move(source);
  archive.entries_ = std::move(directory->entries);
  archive.data_limits_ = std::move(*limits);
  archive.comment_ = std::move(directory->comment);
  return archive;
}

core::Result<EntryReader> ZipArchive::open_entry(std::size_t index) const {
  if (index >= entries_.size()) return core::fail(fmt::format("no entry at position {}", index));
  const Entry& entry = entries_[index];
  // Flag bit 6 marks strong encryption in the ZIP format.
  if (entry.is_encrypted() || (entry.flags & 0x40)) return core::fail("encrypted entries are not supported");

  std::uint8_t header[kLocalHeaderSize];
  if (auto r = source_->read_exact(entry.local_header_offset, header); !r) return std::unexpected(std::move(r.error()));
  if (le32(header) != kLocalHeaderSignature) {
    return core::fail(fmt::format("invalid local file header signature (entry {})", index));
  }
  // The name and extra lengths must come from the local header, as they can differ from those in
  // the central directory. A header at 1000 with a name of 8 bytes and an extra field of 20 puts
  // the data at 1058.
  const std::uint64_t data_start = entry.local_header_offset + kLocalHeaderSize + le16(header + 26) + le16(header + 28);
  const std::uint64_t limit = data_limits_[index];
  // This is the exact form of the check made at opening, now with the variable part of the header
  // counted. The first comparison keeps the subtraction from wrapping.
  if (data_start > limit || limit - data_start < entry.compressed_size) {
    return core::fail(fmt::format("entry {} overlaps the data that follows it", index));
  }
  // Stored data is not transformed, so differing sizes can only mean a contradictory record.
  if (entry.method == decoders::Stored && entry.compressed_size != entry.uncompressed_size) {
    return core::fail(fmt::format("stored entry {} records a compressed size of {} bytes and a size of {} bytes", index,
                                  entry.compressed_size, entry.uncompressed_size));
  }
  decoders::DecoderOptions options{entry.method, entry.flags, entry.uncompressed_size};
  auto decoder = decoders::make_decoder(options, decoders::CompressedInput(source_, data_start, entry.compressed_size));
  if (!decoder) return std::unexpected(std::move(decoder.error()));
  return EntryReader(std::move(*decoder), entry);
}

// Makes a failure permanent: read returns the kept text on later calls instead of going on with
// the decoder.
core::Result<std::size_t> EntryReader::failed(std::string message) {
  error_ = std::move(message);
  return core::fail(error_);
}

core::Result<std::size_t> EntryReader::read(std::span<std::uint8_t> out) {
  if (!error_.empty()) return core::fail(error_);
  if (done_) return 0;
  // A result of 0 means the end of the data, so an empty buffer has to be an error rather than
  // yield 0.
  if (out.empty()) return core::fail("read buffer is empty");
  // Never ask for more than one byte past the recorded size: that byte, if it comes, is the fault.
  const std::uint64_t left = expected_size_ - produced_;
  // With 100 bytes recorded, 90 produced and a buffer of 4096, the decoder is offered 11 bytes.
  // Since left is below out.size() here, left + 1 stays inside the buffer.
  if (left < out.size()) out = out.first(static_cast<std::size_t>(left) + 1);
  auto n = decoder_->read(out);
  if (!n) return failed(std::move(n.error()));
  if (*n == 0) {
    if (produced_ != expected_size_) {
      return failed(
          fmt::format("entry data is shorter than its recorded size: {} of {} bytes", produced_, expected_size_));
    }
    // An entry recorded as empty has its CRC-32 checked only here, as the check further down needs
    // at least one byte to have arrived.
    if (crc_ != expected_crc_) {
      return failed(fmt::format("CRC-32 mismatch: recorded {:08x}, computed {:08x}", expected_crc_, crc_));
    }
    done_ = true;
    return 0;
  }
  if (*n > expected_size_ - produced_) {
    return failed(fmt::format("entry data is longer than its recorded size of {} bytes", expected_size_));
  }
  crc_ = static_cast<std::uint32_t>(crc32_z(crc_, out.data(), *n));
  produced_ += *n;
  if (produced_ == expected_size_ && crc_ != expected_crc_) {
    return failed(fmt::format("CRC-32 mismatch: recorded {:08x}, computed {:08x}", expected_crc_, crc_));
  }
  return *n;
}

}  // namespace zip::archive

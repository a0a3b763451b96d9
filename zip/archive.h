#pragma once
// The ZIP container reader: open an archive, list its entries in central-directory order, and
// stream an entry's data, checked against its recorded CRC-32 and size.
//
//   auto source = zip::byte_source::FileSource::open(path);   // system error text on failure
//   auto archive = zip::archive::ZipArchive::open(*source);   // reader's description on failure
//   for (const auto& entry : archive->entries()) …
//   auto reader = archive->open_entry(i);                      // then reader->read(buffer) until 0
//
// Only the end records and the central directory are read when opening; entry data is read with
// positioned reads, so readers of different entries may run on different threads at once.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"
#include "zip/byte_source.h"
#include "zip/central_directory.h"
#include "zip/decoders.h"

namespace zip::archive {

using central_directory::DosDateTime;
using central_directory::Entry;

// The decompressed data of one entry. `read` hands out at most the recorded size and, at the end
// (the call that returns 0), fails unless the data had exactly the recorded size and CRC-32. The
// CRC-32 is also checked as soon as the recorded size is reached, so a caller that stops there
// still never gets corrupt data as a success.
class EntryReader {
 public:
  core::Result<std::size_t> read(std::span<std::uint8_t> out);
  std::uint64_t size() const { return expected_size_; }
  std::uint64_t bytes_read() const { return produced_; }

 private:
  friend class ZipArchive;
  EntryReader(std::unique_ptr<decoders::Decoder> decoder, const Entry& entry)
      : decoder_(std::move(decoder)), expected_crc_(entry.crc32), expected_size_(entry.uncompressed_size) {}
  core::Result<std::size_t> failed(std::string message);

  std::unique_ptr<decoders::Decoder> decoder_;
  std::uint32_t expected_crc_;
  std::uint64_t expected_size_;
  std::uint32_t crc_ = 0;
  std::uint64_t produced_ = 0;
  bool done_ = false;
  std::string error_;
};

// Where an entry lies in the file, as its directory record says.
struct Extent {
  std::uint64_t local_header_offset = 0;
  std::uint64_t compressed_size = 0;
};

// Where each entry's data must end (the next local header in the file, or `directory_start`),
// the entries given in directory order. Fails when two entries share bytes ("entries A and B
// overlap") or the last one runs into the directory ("entry N lies outside the archive").
core::Result<std::vector<std::uint64_t>> data_limits(std::span<const Extent> extents, std::uint64_t directory_start);
// The same check without the limits, for readers that only list the entries: in file order (as
// writers almost always list them) it takes no memory of its own.
core::Result<void> check_no_overlap(std::span<const Extent> extents, std::uint64_t directory_start);

class ZipArchive {
 public:
  // Reads the central directory. Error texts are the reader's own descriptions (or the system's
  // text of a failed read).
  static core::Result<ZipArchive> open(std::shared_ptr<const byte_source::ByteSource> source);

  const std::vector<Entry>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  const Entry& entry(std::size_t index) const { return entries_.at(index); }
  const std::string& comment() const { return comment_; }

  // Opens the decompressed data of the entry at `index` (directory order, from 0).
  core::Result<EntryReader> open_entry(std::size_t index) const;

 private:
  ZipArchive() = default;
  std::shared_ptr<const byte_source::ByteSource> source_;
  std::vector<Entry> entries_;
  // Where each entry's data must end: the next local header in the file, or the central directory.
  std::vector<std::uint64_t> data_limits_;
  std::string comment_;
};

}  // namespace zip::archive

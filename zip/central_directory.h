#pragma once
// Reading an archive's end records and central directory: the entries in directory order.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"
#include "zip/byte_source.h"
#include "zip/entry_name.h"

namespace zip::central_directory {

// An MS-DOS date and time as the entry records it (local time of the writer, 2-second steps).
struct DosDateTime {
  int year = 1980;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

struct Entry {
  std::size_t index = 0;                // position in the central directory, from 0
  std::string stored_name;              // the name bytes the central directory holds
  std::string name;                     // decoded text (UTF-8); for a UTF-8-marked name exactly its bytes
  bool name_is_utf8 = false;            // the UTF-8 mark
  bool name_from_unicode_path = false;  // the name came from an Info-ZIP Unicode Path field
  bool is_directory = false;
  std::uint16_t version_made_by = 0;
  std::uint16_t version_needed = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;  // position in the source, any leading data accounted for
  std::uint16_t internal_attributes = 0;
  std::uint32_t external_attributes = 0;
  std::optional<std::int64_t> modified_unix;  // from an extended-timestamp or NTFS extra field
  // The extended-timestamp field's modification time as its four bytes hold it (unsigned).
  std::optional<std::uint32_t> extended_mtime;

  // The bytes the UTF-8 mark speaks of: the Unicode Path name when it was taken, else the stored name.
  std::span<const std::uint8_t> name_bytes() const;
  // The relative path form of the name: every "\" turned into "/".
  std::string normalized_name() const;
  DosDateTime modified_dos() const;
  // The Unix mode (file type and permissions) when the entry was written on a Unix-like system.
  std::optional<std::uint32_t> unix_mode() const;
  bool is_symlink() const;
  bool is_encrypted() const { return (flags & 0x1) != 0; }
  bool has_data_descriptor() const { return (flags & 0x8) != 0; }
};

struct Directory {
  std::vector<Entry> entries;
  std::string comment;
  std::uint64_t start = 0;  // where the central directory begins in the source
  bool zip64 = false;
};

// Finds the end records (ZIP64 included), then reads every central-directory record. Fails on a
// file that is not a ZIP archive, a split archive, a damaged directory or an entry whose method
// is not one the reader decodes. Memory grows with the records actually read, never with a
// count or size the archive declares.
core::Result<Directory> read(const byte_source::ByteSource& source);

// A record's name as the directory holds it, viewed in the reader's buffer: valid only during
// the visitor's call.
struct RecordName {
  std::span<const std::uint8_t> stored;
  std::optional<entry_name::UnicodePath> unicode_path;
};

// Takes the records one by one, for readers that keep only part of each (an archive's tree).
class RecordVisitor {
 public:
  virtual ~RecordVisitor() = default;
  // Before the first record: about how many records follow (never more than the directory's
  // bytes can hold).
  virtual void start(std::size_t records) = 0;
  // One record in directory order: every field read except `stored_name`, `name`, the UTF-8 and
  // Unicode Path marks and `is_directory`, which are left for the visitor to take from `name`.
  virtual void record(Entry& entry, const RecordName& name) = 0;
};

// `read` with each record handed to `visitor` instead of kept: the same checks and failures, in
// the same order; the directory answered holds no entries.
core::Result<Directory> walk(const byte_source::ByteSource& source, RecordVisitor& visitor);

}  // namespace zip::central_directory

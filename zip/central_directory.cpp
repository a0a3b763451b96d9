/*
 * Locates a ZIP file's central directory by searching back from the end of the file, then walks
 * its records in order. The end record is found first, with its ZIP64 counterpart taking over when
 * a locator stands before it; walk then settles where the directory really starts and how far
 * entry offsets must be shifted. Each parsed record goes to a visitor, and read is a walk whose
 * visitor keeps every entry. The name bytes a visitor receives lie in the reader's buffer and last
 * only until the next record is taken.
 */
#include "zip/central_directory.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "core/bytes.h"
#include "zip/decoders.h"
#include "zip/entry_name.h"

namespace zip::central_directory {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kRecordSignature = 0x02014b50;
// Sizes of the fixed parts only: a comment can follow the end record, and a name, extra field and
// comment can follow a directory record.
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kRecordSize = 46;

using core::bytes::le16;
using core::bytes::le32;
using core::bytes::le64;

struct EndRecord {
  std::uint64_t entries = 0;
  std::uint64_t directory_size = 0;
  std::uint64_t directory_offset = 0;
  std::uint64_t position = 0;  // of the record that precedes the central directory's end
  bool zip64 = false;
  std::string comment;
};

constexpr const char* kSplitArchive = "archives split over several disks are not supported";

// Takes the classic end record by value and overwrites its counts, size and offset with the 64-bit
// ones; the archive comment is kept, as the ZIP64 record has none.
core::Result<EndRecord> read_zip64_end(const byte_source::ByteSource& source, std::uint64_t locator_position,
                                       EndRecord end) {
  std::uint8_t locator[kZip64LocatorSize];
  if (auto r = source.read_exact(locator_position, locator); !r) return std::unexpected(std::move(r.error()));
  // The total disk count may be 0 as well as 1; only larger values mean a split archive.
  if (le32(locator + 4) != 0 || le32(locator + 16) > 1) return core::fail(kSplitArchive);
  std::uint64_t position = le64(locator + 8);
  std::uint8_t record[kZip64EndSize];
  // Leading data (a self-extractor) shifts every offset; the record then sits right before its locator.
  const auto try_read = [&](std::uint64_t at) {
    // A failed read counts as "not here" rather than as an error, so that the second position
    // still gets its turn.
    return at + kZip64EndSize <= locator_position && source.read_exact(at, record).has_value() &&
           le32(record) == kZip64EndSignature;
  };
  if (!try_read(position)) {
    if (locator_position < kZip64EndSize || !try_read(locator_position - kZip64EndSize)) {
      return core::fail("invalid ZIP64 end of central directory record");
    }
    // walk subtracts the directory size from this position, so it must be where the record was
    // found, not where the locator pointed. With the locator at 5000, that is 4944.
    position = locator_position - kZip64EndSize;
  }
  if (le32(record + 16) != 0 || le32(record + 20) != 0 || le64(record + 24) != le64(record + 32)) {
    return core::fail(kSplitArchive);
  }
  end.entries = le64(record + 32);
  end.directory_size = le64(record + 40);
  end.directory_offset = le64(record + 48);
  end.position = position;
  end.zip64 = true;
  return end;
}

core::Result<EndRecord> find_end(const byte_source::ByteSource& source) {
  const std::uint64_t size = source.size();
  constexpr const char* not_zip = "not a ZIP archive: no end of central directory record";
  if (size < kEndSize) return core::fail(not_zip);
  // The comment length is a 16-bit field, so a record whose comment ends the file starts at most
  // 22 + 65,535 = 65,557 bytes before the end.
  const std::size_t tail_size = static_cast<std::size_t>(std::min<std::uint64_t>(size, kEndSize + 0xFFFF));
  const std::uint64_t tail_start = size - tail_size;
  std::vector<std::uint8_t> tail(tail_size);
  if (auto r = source.read_exact(tail_start, tail); !r) return std::unexpected(std::move(r.error()));

  // The last record whose comment reaches exactly to the end of the file; failing that, the last
  // one whose comment fits (some writers leave bytes after the archive).
  std::optional<std::size_t> found;
  std::optional<std::size_t> fitting;
  // Counts down to and including 0 without an unsigned wrap: for a file of 22 bytes i starts at 1
  // and the body runs once, with i = 0.
  for (std::size_t i = tail_size - kEndSize + 1; i-- > 0;) {
    if (le32(&tail[i]) != kEndSignature) continue;
    // In a tail of 100 bytes, a signature at 70 with a comment length of 8 ends at 70 + 22 + 8 =
    // 100 and is taken at once. A shorter one is only remembered, since the signature bytes may
    // also occur inside a comment.
    const std::size_t comment_end = i + kEndSize + le16(&tail[i + 20]);
    if (comment_end == tail_size) {
      found = i;
      break;
    }
    if (comment_end < tail_size && !fitting) fitting = i;
  }
  if (!found) found = fitting;
  if (!found) return core::fail(not_zip);
  const std::uint8_t* p = &tail[*found];
  EndRecord end;
  end.position = tail_start + *found;
  end.entries = le16(p + 10);
  end.directory_size = le32(p + 12);
  end.directory_offset = le32(p + 16);
  end.comment.assign(reinterpret_cast<const char*>(p + kEndSize),
                     std::min<std::size_t>(le16(p + 20), tail_size - *found - kEndSize));
  // Only computed here and judged after the search for a locator: in a ZIP64 archive these 16-bit
  // fields may be placeholders, and the ZIP64 records get their own disk checks.
  const bool split = le16(p + 4) != 0 || le16(p + 6) != 0 || le16(p + 8) != le16(p + 10);
  if (end.position >= kZip64LocatorSize) {
    // Taken before `end` is moved into the call: argument order is unspecified.
    const std::uint64_t locator_position = end.position - kZip64LocatorSize;
    std::uint8_t signature[4];
    if (auto r = source.read_exact(locator_position, signature); !r) {
      return std::unexpected(std::move(r.error()));
    }
    if (le32(signature) == kZip64LocatorSignature) {
      return read_zip64_end(source, locator_position, std::move(end));
    }
  }
  if (split) return core::fail(kSplitArchive);
  return end;
}

// Sequential reads of the central directory through one growing buffer.
class RecordReader {
 public:
  RecordReader(const byte_source::ByteSource& source, std::uint64_t start, std::uint64_t end)
      : source_(source), next_(start), end_(end) {}

  // Leftover bytes keep this false, so a truncated last record reaches take and fails there
  // instead of being dropped.
  bool at_end() const { return next_ == end_ && held() == 0; }

  // The next `n` bytes, valid until the following call.
  core::Result<const std::uint8_t*> take(std::size_t n) {
    if (held() < n) {
      // Counts everything still available, buffered or not, before the buffer is touched.
      if (held() + (end_ - next_) < n) {
        return core::fail("central directory record runs past the end of the central directory");
      }
      // The unread tail moves to the front, and the resize may reallocate; either one invalidates
      // pointers returned earlier. len_ must be set before pos_, because held() depends on both.
      if (held() > 0) std::memmove(buffer_.data(), buffer_.data() + pos_, held());
      len_ = held();
      pos_ = 0;
      if (buffer_.size() < std::max<std::size_t>(n, 64 * 1024)) buffer_.resize(std::max<std::size_t>(n, 64 * 1024));
      // Fills all the free space rather than just the n bytes asked for, so one read serves many
      // records. With 40 bytes held in a buffer of 64 KiB, up to 65,496 are read.
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size() - len_, end_ - next_));
      if (auto r = source_.read_exact(next_, std::span(buffer_).subspan(len_, want)); !r) {
        return std::unexpected(std::move(r.error()));
      }
      next_ += want;
      len_ += want;
    }
    const std::uint8_t* p = buffer_.data() + pos_;
    pos_ += n;
    return p;
  }

 private:
  std::size_t held() const { return len_ - pos_; }
  const byte_source::ByteSource& source_;
  // File position of the next byte to load; the bytes from pos_ to len_ in the buffer are loaded
  // but not yet taken.
  std::uint64_t next_;
  std::uint64_t end_;
  std::vector<std::uint8_t> buffer_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
};

// What the extra fields add beyond the ZIP64 values, which go straight into the entry. If a usable
// field occurs twice, the later one wins.
struct Extras {
  std::optional<entry_name::UnicodePath> unicode_path;
  std::optional<std::uint32_t> extended_mtime;
  std::optional<std::int64_t> ntfs_mtime;
};

// Walks the extra fields, filling in ZIP64 sizes and offset where the record holds 0xFFFFFFFF.
core::Result<Extras> read_extras(std::span<const std::uint8_t> extra, Entry& entry, bool disk_in_zip64) {
  Extras extras;
  std::size_t i = 0;
  // Fewer than 4 bytes cannot hold an id and a size, so such a remainder is ignored.
  while (i + 4 <= extra.size()) {
    const std::uint16_t id = le16(&extra[i]);
    const std::uint16_t size = le16(&extra[i + 2]);
    i += 4;
    if (size > extra.size() - i)
      return core::fail(fmt::format("extra field longer than the space left (entry {})", entry.index));
    const std::uint8_t* p = &extra[i];
    i += size;
    switch (id) {
      case 0x0001: {
        std::size_t at = 0;
        const auto take64 = [&](std::uint64_t& field) {
          if (at + 8 > size) return false;
          field = le64(p + at);
          at += 8;
          return true;
        };
        bool ok = true;
        // The ZIP64 field holds values only for the record fields that are saturated, in this
        // fixed order. If just the offset is 0xFFFFFFFF, its value is therefore in the first 8
        // bytes. Once one value is missing, ok stops the later ones from being read.
        if (entry.uncompressed_size == 0xFFFFFFFF) ok = ok && take64(entry.uncompressed_size);
        if (entry.compressed_size == 0xFFFFFFFF) ok = ok && take64(entry.compressed_size);
        if (entry.local_header_offset == 0xFFFFFFFF) ok = ok && take64(entry.local_header_offset);
        if (disk_in_zip64) {
          ok = ok && at + 4 <= size;
          if (ok && le32(p + at) != 0) return core::fail(kSplitArchive);
        }
        if (!ok) return core::fail(fmt::format("incomplete ZIP64 extra field (entry {})", entry.index));
        break;
      }
      case 0x7075:
        if (size < 5)
          return core::fail(fmt::format("incomplete Info-ZIP Unicode Path extra field (entry {})", entry.index));
        // A version byte, the CRC-32 of the stored name, then the name in UTF-8. Versions other
        // than 1 are skipped without an error.
        if (p[0] == 1) extras.unicode_path = entry_name::UnicodePath{le32(p + 1), {p + 5, size - 5u}};
        break;
      case 0x5455:
        // Bit 0 says that a modification time is present. A field too short for it is ignored, as
        // timestamps are optional.
        if (size >= 5 && (p[0] & 1)) extras.extended_mtime = le32(p + 1);
        break;
      case 0x000a:
        // Reserved word, then tagged attributes; tag 1 holds the three FILETIMEs, mtime first.
        for (std::size_t at = 4; at + 4 <= size;) {
          const std::uint16_t tag = le16(p + at);
          const std::uint16_t tag_size = le16(p + at + 2);
          at += 4;
          // A tag that overruns the field ends the walk quietly and keeps a time already found.
          if (tag_size > size - at) break;
          if (tag == 1 && tag_size >= 24) {
            const std::uint64_t filetime = le64(p + at);
            // FILETIME counts units of 100 ns from 1601; the constant is the number of seconds
            // from then to 1970. So 116,444,736,000,000,000 becomes 0, and earlier times become
            // negative because the cast precedes the subtraction.
            extras.ntfs_mtime = static_cast<std::int64_t>(filetime / 10'000'000) - 11'644'473'600LL;
          }
          at += tag_size;
        }
        break;
      default: break;
    }
  }
  return extras;
}

// One record's fields; its name's bytes are handed back in `name`, valid until the next take.
core::Result<Entry> read_record(RecordReader& reader, std::size_t index, std::uint64_t base, RecordName& name) {
  auto fixed = reader.take(kRecordSize);
  if (!fixed) return std::unexpected(std::move(fixed.error()));
  const std::uint8_t* p = *fixed;
  if (le32(p) != kRecordSignature)
    return core::fail(fmt::format("invalid central directory record signature (entry {})", index));
  Entry entry;
  entry.index = index;
  entry.version_made_by = le16(p + 4);
  entry.version_needed = le16(p + 6);
  entry.flags = le16(p + 8);
  entry.method = le16(p + 10);
  entry.dos_time = le16(p + 12);
  entry.dos_date = le16(p + 14);
  entry.crc32 = le32(p + 16);
  entry.compressed_size = le32(p + 20);
  entry.uncompressed_size = le32(p + 24);
  const std::size_t name_length = le16(p + 28);
  const std::size_t extra_length = le16(p + 30);
  const std::size_t comment_length = le16(p + 32);
  const bool disk_in_zip64 = le16(p + 34) == 0xFFFF;
  entry.internal_attributes = le16(p + 36);
  entry.external_attributes = le32(p + 38);
  entry.local_header_offset = le32(p + 42);

  // This take may move or reallocate the buffer, so every fixed field has to be copied out of p
  // before it.
  auto variable = reader.take(name_length + extra_length + comment_length);
  if (!variable) return std::unexpected(std::move(variable.error()));
  name.stored = std::span<const std::uint8_t>(*variable, name_length);
  // Must run before base is added below, since it recognises ZIP64 placeholders by the raw value
  // 0xFFFFFFFF.
  auto extras = read_extras({*variable + name_length, extra_length}, entry, disk_in_zip64);
  if (!extras) return std::unexpected(std::move(extras.error()));
  // One unsupported method fails the whole directory, not just that entry.
  if (!decoders::is_supported_method(entry.method)) {
    return core::fail(fmt::format("unsupported compression method {} (entry {})", entry.method, index));
  }
  // Compared before the addition, so the 64-bit sum cannot wrap to a small offset.
  if (entry.local_header_offset > UINT64_MAX - base) {
    return core::fail(fmt::format("entry {} lies outside the archive", index));
  }
  entry.local_header_offset += base;
  name.unicode_path = extras->unicode_path;
  entry.extended_mtime = extras->extended_mtime;
  if (extras->extended_mtime) {
    // The 32 bits are read as signed, so 0xFFFFFFFF is -1, one second before 1970. This time takes
    // precedence over the NTFS one.
    entry.modified_unix = static_cast<std::int32_t>(*extras->extended_mtime);
  } else {
    entry.modified_unix = extras->ntfs_mtime;
  }
  return entry;
}

// Keeps every entry whole, its name decoded.
class KeepEntries final : public RecordVisitor {
 public:
  explicit KeepEntries(std::vector<Entry>& entries) : entries_(entries) {}
  void start(std::size_t records) override { entries_.reserve(records); }
  void record(Entry& entry, const RecordName& name) override {
    auto decoded = entry_name::decode(name.stored, entry.flags, name.unicode_path);
    entry.is_directory = entry_name::is_directory(decoded);
    entry.name_is_utf8 = decoded.utf8;
    entry.name_from_unicode_path = decoded.from_unicode_path;
    entry.name = std::move(decoded.text);
    // Copied, because the bytes behind name.stored do not outlive the next take.
    entry.stored_name.assign(reinterpret_cast<const char*>(name.stored.data()), name.stored.size());
    entries_.push_back(std::move(entry));
  }

 private:
  std::vector<Entry>& entries_;
};

}  // namespace

// The returned span points into this entry's own strings, so it must not outlive the entry or a
// change to them.
std::span<const std::uint8_t> Entry::name_bytes() const {
  const std::string& bytes = name_is_utf8 ? name : stored_name;
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

std::string Entry::normalized_name() const { return entry_name::normalize(name); }

DosDateTime Entry::modified_dos() const {
  // The date 0x5921 splits into 44, 9 and 1, that is 1 September 2024. Seconds are stored in steps
  // of two, so 29 means 58. Nothing is range-checked: a zero date gives month 0 and day 0.
  return {1980 + (dos_date >> 9), (dos_date >> 5) & 0xF,  dos_date & 0x1F,
          dos_time >> 11,         (dos_time >> 5) & 0x3F, (dos_time & 0x1F) * 2};
}

std::optional<std::uint32_t> Entry::unix_mode() const {
  const unsigned host = version_made_by >> 8;
  const std::uint32_t mode = external_attributes >> 16;
  // 3: Unix, 19: OS X.
  if ((host == 3 || host == 19) && mode != 0) return mode;
  return std::nullopt;
}

bool Entry::is_symlink() const {
  const auto mode = unix_mode();
  // Masks out the file type: 0120777 gives 0120000, a symlink, while 0100644 gives 0100000, a
  // regular file.
  return mode && (*mode & 0170000) == 0120000;
}

core::Result<Directory> walk(const byte_source::ByteSource& source, RecordVisitor& visitor) {
  auto end = find_end(source);
  if (!end) return std::unexpected(std::move(end.error()));

  // Where the directory really is: normally where the end record says; with leading data
  // (a self-extractor) everything sits further on by the length of that data.
  if (end->directory_size > end->position) return core::fail("central directory lies outside the file");
  const std::uint64_t actual_start = end->position - end->directory_size;
  std::uint64_t start = end->directory_offset;
  std::uint64_t base = 0;
  const auto record_at = [&](std::uint64_t at) {
    std::uint8_t signature[4];
    return source.read_exact(at, signature).has_value() && le32(signature) == kRecordSignature;
  };
  // An empty directory has no record signature to probe for, so its start is taken from the end
  // record's position.
  if (end->entries == 0 && end->directory_size == 0) {
    start = actual_start;
  } else if (start > end->position || end->directory_size > end->position - start || !record_at(start)) {
    if (!record_at(actual_start)) return core::fail("central directory lies outside the file");
    // Some writers record 0xFFFFFFFF here without a ZIP64 end record (zip -fz to a pipe); then
    // the entries' own offsets are right and only the directory's position was lost.
    if (actual_start > start) base = actual_start - start;
    start = actual_start;
  }

  Directory directory;
  directory.start = start;
  directory.zip64 = end->zip64;
  directory.comment = std::move(end->comment);
  // Never more than the directory's bytes can hold, whatever the count says.
  visitor.start(static_cast<std::size_t>(std::min<std::uint64_t>(end->entries, end->directory_size / kRecordSize)));
  RecordReader reader(source, start, start + end->directory_size);
  std::size_t count = 0;
  RecordName name;
  while (!reader.at_end()) {
    auto entry = read_record(reader, count, base, name);
    if (!entry) return std::unexpected(std::move(entry.error()));
    // The visitor sees records before the count below is verified, so what it has gathered is
    // valid only if walk succeeds.
    visitor.record(*entry, name);
    ++count;
  }
  // Writers that pass 65,535 entries without ZIP64 keep only the low 16 bits of the count.
  const bool count_matches = count == end->entries || (!end->zip64 && (count & 0xFFFF) == end->entries);
  if (!count_matches) {
    return core::fail(
        fmt::format("central directory holds {} entries where its end record says {}", count, end->entries));
  }
  return directory;
}

core::Result<Directory> read(const byte_source::ByteSource& source) {
  std::vector<Entry> entries;
  KeepEntries keep(entries);
  auto directory = walk(source, keep);
  if (!directory) return directory;
  // The entries are attached only after a successful walk; on failure they are dropped with the
  // local vector.
  directory->entries = std::move(entries);
  return directory;
}

}  // namespace zip::central_directory

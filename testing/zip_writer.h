#pragma once
// A ZIP archive writer for tests and benchmarks: every method the reader decodes except
// deflate64 (tests make those with 7z), plus the odd forms real archives take (data descriptors,
// ZIP64, Unicode Path fields, leading data) and deliberate faults (wrong CRC-32 or sizes).
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support::zip_writer {

enum Method : std::uint16_t { Stored = 0, Deflate = 8, Deflate64 = 9, Bzip2 = 12, Lzma = 14, Zstd = 93, Xz = 95 };

struct Entry {
  std::string name;  // the stored name bytes, written as they are
  std::string data;  // uncompressed content
  std::uint16_t method = Deflate;
  std::uint16_t flags = 0;  // general-purpose flags to set (bit 11: UTF-8 name)
  bool data_descriptor = false;
  bool zip64 = false;                             // ZIP64 extra fields even for small sizes
  std::optional<std::string> unicode_path;        // an Info-ZIP Unicode Path field (0x7075)
  std::optional<std::uint32_t> unicode_path_crc;  // default: CRC-32 of `name`
  std::string central_extra;                      // raw bytes appended to the central extra field
  std::uint16_t dos_time = 0x6000;                // 12:00:00
  std::uint16_t dos_date = 0x5821;                // 2024-01-01
  // An extended-timestamp field (0x5455) with this modification time, in both headers.
  std::optional<std::uint32_t> extended_mtime;
  std::uint16_t version_made_by = 0x031E;  // Unix, 3.0
  std::uint32_t external_attributes = 0100644u << 16;
  bool lzma_end_marker = true;
  int level = 6;
  std::optional<std::string> compressed;  // data already compressed by `method`, used as is
  // Faults: what the central directory (and local header) records instead of the truth.
  std::optional<std::uint32_t> recorded_crc;
  std::optional<std::uint64_t> recorded_size;
  std::optional<std::uint64_t> recorded_compressed_size;
  std::optional<std::uint64_t> recorded_offset;
};

struct Options {
  std::string leading_data;  // bytes before the archive (a self-extractor stub)
  std::string comment;
  bool zip64_end = false;  // ZIP64 end record and locator
  std::optional<std::uint64_t> recorded_entry_count;
};

// Compresses `data` the way the entry's method stores it (LZMA with its ZIP header).
std::string compress(std::uint16_t method, std::string_view data, int level = 6, bool lzma_end_marker = true);
std::uint32_t crc32_of(std::string_view data);

// Writes entries one after another; with a file the data goes to it and only the central
// directory stays in memory.
class Writer {
 public:
  explicit Writer(std::FILE* file = nullptr, std::string leading_data = {});
  void add(const Entry& entry);
  // Writes the central directory and end records; returns the whole archive when in memory.
  std::string finish(const Options& options = {});

 private:
  void put(std::string_view bytes);
  std::FILE* file_;
  std::string out_;
  std::string central_;
  std::uint64_t base_;
  std::uint64_t position_ = 0;
  std::uint64_t count_ = 0;
};

std::string write_zip(const std::vector<Entry>& entries, const Options& options = {});

}  // namespace testing_support::zip_writer

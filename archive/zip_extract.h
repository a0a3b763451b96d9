#pragma once
// Unpacking a ZIP archive into a folder, keeping its folder structure. Entry names are decoded
// (UTF-8 or Shift_JIS), "\" becomes "/", empty names are skipped, and a name that would leave the
// destination is refused. Nothing is written outside the destination: folders are walked one
// level at a time without following links, and files are created new (never replaced, never
// through a link). Every entry's data is checked against its recorded CRC-32 and size. Progress
// goes to the caller's callback at most every 100 ms per entry, on the calling task.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "core/result.h"
#include "file/modify_guard/import.h"

namespace zip::archive {
class EntryReader;
}

namespace archive::zip_extract {

inline constexpr const char* kLogTarget = "zip::extractor";

// The entry's normalised name and the overall percentage (0 to 100).
using ProgressCallback = std::function<void(const std::string& entry_name, double percentage)>;

struct ExtractOptions {
  // Threads that decode entries; 0: one per core, at most 8. With 1 (or on a file system that
  // cannot make unnamed files) entries are unpacked one after another.
  std::size_t threads = 0;
  // The progress readers' clock (called from the decoding threads); tests move time on.
  std::function<std::chrono::steady_clock::time_point()> clock = &std::chrono::steady_clock::now;
};

// Unpacks every entry of `archive` into `destination` (made absolute; created with its parents
// when missing). Stops at the first failure with one text; what was extracted before it stays.
// Entries are decoded on several threads, but names are checked, files and folders appear,
// progress is reported and failures are taken in entry order, as one entry after another: a
// file is visible only once every entry before it has succeeded. Refused up front when the
// files would not fit in the destination's free space.
boost::asio::awaitable<core::Result<void>> extract_zip(std::filesystem::path archive, std::filesystem::path destination,
                                                       ProgressCallback on_progress);
boost::asio::awaitable<core::Result<void>> extract_zip(std::filesystem::path archive, std::filesystem::path destination,
                                                       ProgressCallback on_progress, ExtractOptions options);

// The overall percentage while an entry is copied: (total_read / entry_size + entry_index) /
// entry_count in single precision, widened, times 100.
double progress_percentage(std::uint64_t total_read, std::uint64_t entry_size, std::uint64_t entry_index,
                           std::uint64_t entry_count);

// Counts the bytes read from an entry and tells when a report is due: at most once per interval
// since the last report (or since it was made), never for an entry of size 0.
class ProgressReader {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::milliseconds kInterval{100};

  ProgressReader(zip::archive::EntryReader& inner, std::uint64_t entry_size, std::uint64_t entry_index,
                 std::uint64_t entry_count, Clock clock = &std::chrono::steady_clock::now);

  // Reads from the entry; a failed read passes through and counts nothing.
  core::Result<std::size_t> read(std::span<std::uint8_t> out);
  // The percentage of a report that fell due during the last reads, once.
  std::optional<double> take_report();
  std::uint64_t total_read() const { return total_read_; }

 private:
  zip::archive::EntryReader& inner_;
  std::uint64_t total_read_ = 0;
  std::uint64_t entry_size_;
  std::uint64_t entry_index_;
  std::uint64_t entry_count_;
  Clock clock_;
  std::chrono::steady_clock::time_point last_report_;
  std::optional<double> due_;
};

// The importer's extractor: `extract_zip` with the reports dropped.
file::modify_guard::ZipExtractor importer_extractor();

}  // namespace archive::zip_extract

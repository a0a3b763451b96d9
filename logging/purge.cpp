#include "logging/purge.h"

#include <fmt/format.h>
#include <unistd.h>
#include <string>
#include <system_error>

#include "core/os_error.h"
#include "logging/path_text.h"
#include "logging/worker.h"

namespace logging {
namespace {

// Reads the fixed-width stamp field by field; the texts name the first thing that is wrong.
class StampReader {
 public:
  explicit StampReader(std::string_view text) : text_(text) {}

  core::Result<int> digits(std::size_t count) {
    int value = 0;
    for (std::size_t i = 0; i < count; ++i, ++pos_) {
      if (pos_ >= text_.size()) return core::fail("premature end of input");
      const char c = text_[pos_];
      if (c < '0' || c > '9') return core::fail("input contains invalid characters");
      value = value * 10 + (c - '0');
    }
    return value;
  }

  core::Result<void> literal(char expected) {
    if (pos_ >= text_.size()) return core::fail("premature end of input");
    if (text_[pos_] != expected) return core::fail("input contains invalid characters");
    ++pos_;
    return {};
  }

  bool at_end() const { return pos_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// (seconds, nanos) ordering of two instants.
bool earlier(const core::DateTime& a, int64_t b_seconds, uint32_t b_nanos) {
  return a.unix_seconds < b_seconds || (a.unix_seconds == b_seconds && a.nanos < b_nanos);
}

void note(Logger& sink, Level level, const std::string& message) { sink.log(Record{level, WORKER_TARGET, message}); }

}  // namespace

core::Result<core::DateTime> parse_log_file_stamp(std::string_view text) {
  StampReader r(text);
  int field[7] = {};
  constexpr std::size_t kWidth[7] = {4, 2, 2, 2, 2, 2, 6};
  constexpr char kSeparatorAfter[6] = {'-', '-', '_', '-', '-', '.'};
  for (int i = 0; i < 7; ++i) {
    auto value = r.digits(kWidth[i]);
    if (!value) return std::unexpected(value.error());
    field[i] = *value;
    if (i < 6) {
      if (auto sep = r.literal(kSeparatorAfter[i]); !sep) return std::unexpected(sep.error());
    }
  }
  if (!r.at_end()) return core::fail("trailing input");
  const auto [year, month, day, hour, minute, second, micros] = field;
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
      second > 59) {
    return core::fail("input is out of range");
  }
  return core::DateTime{core::unix_from_civil(year, month, day, hour, minute, second),
                        static_cast<uint32_t>(micros) * 1000, 0};
}

core::Result<void> purge_outdated_logs(const std::filesystem::path& folder, Logger& sink, const core::DateTime& now) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return core::fail(core::os_error_text(ec.value()));
  const int64_t cutoff_seconds = now.unix_seconds - LOG_RETENTION;

  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::filesystem::path& path = it->path();
    const std::string stem = path.stem().native();
    if (stem.empty()) {
      note(sink, Level::Debug, "skipping file with no stem: " + path_text(path));
      continue;
    }
    if (!is_utf8(stem)) {
      note(sink, Level::Debug, "skipping non-UTF-8 file name: " + path_text(path));
      continue;
    }
    if (!stem.starts_with(LOG_FILE_PREFIX)) {
      note(sink, Level::Debug, "skipping non-log file: " + path_text(path));
      continue;
    }
    const auto stamp = parse_log_file_stamp(std::string_view(stem).substr(LOG_FILE_PREFIX.size()));
    if (!stamp) {
      note(sink, Level::Error, "error while parsing timestamp: " + stamp.error());
      continue;
    }
    // Strictly earlier: a file exactly as old as the retention period stays.
    if (earlier(*stamp, cutoff_seconds, now.nanos)) {
      note(sink, Level::Debug, "purging outdated log file: " + path_text(path));
      ::unlink(path.c_str());  // a file that cannot be deleted is simply left
    }
  }
  // The loop ends on the first entry that cannot be read: the listing cannot go past it.
  if (ec) note(sink, Level::Error, "error while purging outdated logs: " + core::os_error_text(ec.value()));
  return {};
}

core::Result<void> purge_outdated_logs(const std::filesystem::path& folder, Logger& sink) {
  return purge_outdated_logs(folder, sink, core::now_utc());
}

}  // namespace logging

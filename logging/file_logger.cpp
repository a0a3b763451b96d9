/*
 * Decides which log records are kept, queues them for another thread and formats entries as text.
 * Records and flush requests share one queue, so an answered flush means that the records this
 * thread queued earlier have been dealt with.
 */
#include "logging/file_logger.h"

#include <fmt/format.h>
#include <algorithm>
#include <iterator>

namespace logging {
namespace {

// Two warnings the window toolkit repeats endlessly; only these exact texts are dropped.
constexpr std::array<std::string_view, 2> TOOLKIT_NOISE = {
    "NewEvents emitted without explicit RedrawEventsCleared",
    "RedrawEventsCleared emitted without explicit MainEventsCleared",
};

// Without "::" find returns npos and substr takes the whole text: "file::watch" gives "file",
// "zip" stays "zip".
std::string_view first_segment(std::string_view target) { return target.substr(0, target.find("::")); }

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "TRACE";
}

void append_log_line(std::string& out, const LogEntry& entry) {
  fmt::format_to(std::back_inserter(out), "{} [{:>5}] {}: {}",
                 core::format_rfc3339(entry.timestamp, core::FractionStyle::Micros, core::OffsetStyle::Numeric),
                 level_name(entry.level), entry.target, entry.message);
}

std::string format_log_line(const LogEntry& entry) {
  std::string line;
  append_log_line(line, entry);
  return line;
}

bool FileLogger::enabled(Level level, std::string_view target) const {
  switch (level) {
    case Level::Error:
    case Level::Warn:
    case Level::Info: return true;
    case Level::Debug: {
      const std::string_view segment = first_segment(target);
      // The whole segment must match, so "zipper::x" is refused although it begins with "zip".
      return std::ranges::find(OWN_LOG_PREFIXES, segment) != OWN_LOG_PREFIXES.end();
    }
    case Level::Trace: return false;
  }
  return false;
}

void FileLogger::log(const Record& record) {
  if (!enabled(record.level, record.target)) return;
  if (std::ranges::find(TOOLKIT_NOISE, record.message) != TOOLKIT_NOISE.end()) return;
  sender_.send(
      LogMessage{LogEntry{core::now_local(), record.level, std::string(record.target), std::string(record.message)}});
}

void FileLogger::flush() {
  // The reply channel belongs to this call alone, so threads flushing at the same time cannot take
  // each other's answers.
  auto [reply, answer] = make_channel<std::monostate>();
  // A failed send drops the request and with it the only reply sender, so the wait ends at once.
  sender_.send_now(LogMessage{LogMessage::Flush{std::move(reply)}});
  answer.recv();
}

}  // namespace logging

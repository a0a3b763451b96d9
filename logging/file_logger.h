#pragma once
// The process-wide file logger: filters records, stamps them on the caller's thread and queues
// them to the "logging" thread, which alone touches the log file.
#include <array>
#include <string>
#include <string_view>
#include <variant>

#include "core/datetime.h"
#include "logging/channel.h"
#include "logging/log.h"

namespace logging {

// Target of the logger's own records.
inline constexpr std::string_view WORKER_TARGET = "logging::worker";

// First target segments of the program's own components: only these may log at debug level.
inline constexpr std::array<std::string_view, 10> OWN_LOG_PREFIXES = {
    "zip", "file", "task", "zindo", "model", "logging", "database", "text_query", "notification", "quorvel_client_lib",
};

// One accepted record; the timestamp is taken when it was logged, not when it is written.
struct LogEntry {
  core::DateTime timestamp;
  Level level;
  std::string target;
  std::string message;
};

// What travels to the "logging" thread.
struct LogMessage {
  using Entry = LogEntry;
  // Answered (or dropped) by the thread once everything queued before it is written.
  struct Flush {
    Sender<std::monostate> reply;
  };
  std::variant<Entry, Flush> value;
};

using LogSender = Sender<LogMessage>;
using LogReceiver = Receiver<LogMessage>;

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(Level level);

// "<RFC 3339 local time, six fraction digits, numeric offset> [LEVEL] target: message",
// the level right-aligned in five columns.
std::string format_log_line(const LogEntry& entry);
void append_log_line(std::string& out, const LogEntry& entry);

class FileLogger final : public Logger {
 public:
  explicit FileLogger(LogSender sender) : sender_(std::move(sender)) {}

  // Error, warn and info from anyone; debug only from the program's own components; never trace.
  bool enabled(Level level, std::string_view target) const override;
  // Never waits for the file: a record the thread can no longer take is dropped silently.
  void log(const Record& record) override;
  // Returns once every record this thread queued before the call has been written.
  void flush() override;

 private:
  LogSender sender_;
};

}  // namespace logging

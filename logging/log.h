#pragma once
// The process-wide logging facade: every module logs through these calls, with its namespace
// path as the target (for example "database::items::filter").
#include <fmt/format.h>

#include <memory>
#include <string>
#include <string_view>

namespace logging {

enum class Level { Error = 1, Warn, Info, Debug, Trace };

struct Record {
  Level level;
  std::string_view target;
  std::string_view message;
};

// What the facade hands records to. Exactly one is installed per process.
class Logger {
 public:
  virtual ~Logger() = default;
  virtual bool enabled(Level level, std::string_view target) const = 0;
  virtual void log(const Record& record) = 0;
  virtual void flush() = 0;
};

// Installs the process-wide logger; false when one is installed already.
bool set_logger(std::unique_ptr<Logger> logger);
// Records above this level are dropped before they reach the logger. Default: Trace.
void set_max_level(Level level);
Level max_level();

// True when a record of this level and target would be accepted.
bool enabled(Level level, std::string_view target);
void log(Level level, std::string_view target, std::string_view message);
void flush();

template <typename... Args>
void logf(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (!enabled(level, target)) return;
  log(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  logf(Level::Error, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  logf(Level::Warn, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  logf(Level::Info, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  logf(Level::Debug, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void trace(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  logf(Level::Trace, target, format, std::forward<Args>(args)...);
}

}  // namespace logging

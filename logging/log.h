#pragma once
// The process-wide logging facade: every module logs through these calls, with its namespace
// path as the target (for example "database::items::filter").
#include <fmt/format.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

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

// A text value (an argument, a path, a debug form, an error text) longer than this is cut in a
// log line, so that one huge argument cannot flood the log and standard error.
inline constexpr std::size_t MAX_LOG_VALUE_BYTES = 1024;

// What a log line shows of a text value: all of it when it fits; else its longest beginning of at
// most MAX_LOG_VALUE_BYTES that does not split a UTF-8 character.
std::string_view shown_part(std::string_view value);

namespace detail {

// A text argument of a log call, written through shown_part.
struct LogValue {
  std::string_view text;
};

template <typename T>
decltype(auto) log_value(const T& value) {
  if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return LogValue{std::string_view(value)};
  } else {
    return (value);
  }
}

}  // namespace detail

// The message of a record: `format` filled in with the arguments, each text argument cut as
// shown_part says and followed by a note of its whole length. Other arguments are written whole.
template <typename... Args>
std::string format_message(fmt::format_string<Args...> format, Args&&... args) {
  return fmt::vformat(fmt::string_view(format), fmt::make_format_args(detail::log_value(args)...));
}

template <typename... Args>
void logf(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (!enabled(level, target)) return;
  log(level, target, format_message(format, std::forward<Args>(args)...));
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

template <>
struct fmt::formatter<logging::detail::LogValue> : fmt::formatter<std::string_view> {
  auto format(const logging::detail::LogValue& value, fmt::format_context& ctx) const -> decltype(ctx.out()) {
    const std::string_view shown = logging::shown_part(value.text);
    auto out = fmt::formatter<std::string_view>::format(shown, ctx);
    if (shown.size() == value.text.size()) return out;
    return fmt::format_to(out, "… (cut from {} bytes)", value.text.size());
  }
};

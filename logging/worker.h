#pragma once
// The "logging" thread: the run's log file and the loop that writes every queued line.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "core/datetime.h"
#include "logging/file_logger.h"

namespace logging {

inline constexpr std::string_view LOG_FILE_PREFIX = "quorvel-";

// An open file descriptor, closed when this goes.
class LogFile {
 public:
  explicit LogFile(int fd) : fd_(fd) {}
  LogFile(LogFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  LogFile& operator=(LogFile&&) = delete;
  ~LogFile();
  int fd() const { return fd_; }

 private:
  int fd_;
};

// LOG_FILE_PREFIX + the UTC time as "%Y-%m-%d_%H-%M-%S.%6f" + ".log".
std::string log_file_name(const core::DateTime& utc);

// Opens this run's log file in `folder` (creating the folder when missing) and starts the
// thread "logging" on `receiver`. The logger's own records about it go to `sink`, so they are
// the first lines the thread writes. Without a file the lines reach standard error only.
// The caller owns the returned thread (the program detaches it).
std::thread start_file_logging(LogReceiver receiver, const std::filesystem::path& folder, Logger& sink);

// Body of the "logging" thread: runs until every sender is gone.
void run_log_worker(LogReceiver receiver, std::optional<LogFile> file);

// Ends the process after writing the reason to standard error.
[[noreturn]] void stop_program(std::string_view reason);

}  // namespace logging

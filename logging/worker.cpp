#include "logging/worker.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "core/os_error.h"
#include "logging/path_text.h"

namespace logging {
namespace {

struct WriteOutcome {
  int error;            // 0, or the errno that stopped the write
  std::size_t written;  // bytes written before that
};

// Writes all of `text` straight to `fd`, with no buffer of our own in between.
WriteOutcome write_all(int fd, std::string_view text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {errno, written};
    }
    written += static_cast<std::size_t>(n);
  }
  return {0, written};
}

void report_file_write_error(int error) {
  write_all(STDERR_FILENO, fmt::format("error while writing to log file: {}\n", core::os_error_text(error)));
}

// How long the thread lets a burst gather before it sleeps; loggers meanwhile skip waking it.
constexpr std::chrono::microseconds kBatchNap{1000};

// Lines taken from the channel but not written yet. They are written before the thread waits
// for more and before a flush is answered, so a burst costs one write per stream for many lines
// while nothing ever stays here once the channel is drained.
class PendingLines {
 public:
  explicit PendingLines(const std::optional<LogFile>& file) : file_(file) {}

  void add(const LogEntry& entry) {
    append_log_line(buffer_, entry);
    buffer_ += '\n';
    ends_.push_back(buffer_.size());
    if (buffer_.size() >= kMaxBytes) write();
  }

  // Every line goes to standard error and to the file. The file is written first so that, when
  // it fails, standard error can show the failure right after the line it concerns.
  void write() {
    if (buffer_.empty()) return;
    const std::string_view all = buffer_;
    const WriteOutcome outcome = file_ ? write_all(file_->fd(), all) : WriteOutcome{0, all.size()};
    if (outcome.error == 0) {
      write_all(STDERR_FILENO, all);
    } else {
      recover_from_file_error(all, outcome);
    }
    buffer_.clear();
    ends_.clear();
  }

 private:
  static constexpr std::size_t kMaxBytes = 64 * 1024;

  // Lines before the failed one reached the file; from the next one on, go one line at a time
  // with the same file, reporting each line that fails.
  void recover_from_file_error(std::string_view all, const WriteOutcome& outcome) {
    std::size_t line = 0;
    while (ends_[line] <= outcome.written) ++line;
    write_all(STDERR_FILENO, all.substr(0, ends_[line]));
    report_file_write_error(outcome.error);
    for (++line; line < ends_.size(); ++line) {
      const std::string_view text = all.substr(ends_[line - 1], ends_[line] - ends_[line - 1]);
      write_all(STDERR_FILENO, text);
      if (const WriteOutcome retry = write_all(file_->fd(), text); retry.error != 0) {
        report_file_write_error(retry.error);
      }
    }
  }

  const std::optional<LogFile>& file_;
  std::string buffer_;
  std::vector<std::size_t> ends_;  // end offset of each line in `buffer_`
};

}  // namespace

LogFile::~LogFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::string log_file_name(const core::DateTime& utc) {
  const core::CivilTime c = core::civil(utc);
  return fmt::format("{}{:04}-{:02}-{:02}_{:02}-{:02}-{:02}.{:06}.log", LOG_FILE_PREFIX, c.year, c.month, c.day, c.hour,
                     c.minute, c.second, utc.nanos / 1000);
}

void run_log_worker(LogReceiver receiver, std::optional<LogFile> file) {
  PendingLines pending(file);
  for (;;) {
    std::optional<LogMessage> message = receiver.try_recv();
    if (!message) {
      pending.write();
      message = receiver.recv_after_nap(kBatchNap);
      if (!message) break;  // every sender is gone
    }
    if (auto* entry = std::get_if<LogMessage::Entry>(&message->value)) {
      pending.add(*entry);
      continue;
    }
    pending.write();
    // Without a file the request is dropped unanswered, which releases the caller just the same.
    if (file) std::get<LogMessage::Flush>(message->value).reply.send({});
  }
}

std::thread start_file_logging(LogReceiver receiver, const std::filesystem::path& folder, Logger& sink) {
  struct stat metadata{};
  if (::stat(folder.c_str(), &metadata) != 0) {
    // A failure here shows up as the open failure below, with its cause.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
  }

  const std::filesystem::path path = folder / log_file_name(core::now_utc());
  std::optional<LogFile> file;
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  const int open_error = errno;
  if (fd >= 0) {
    file.emplace(fd);
    const std::string message = "logging to file " + path_text(path);
    sink.log(Record{Level::Info, WORKER_TARGET, message});
  } else {
    const std::string message = "error while opening log file: " + core::os_error_text(open_error);
    sink.log(Record{Level::Error, WORKER_TARGET, message});
  }

  try {
    return std::thread([receiver = std::move(receiver), file = std::move(file)]() mutable {
      pthread_setname_np(pthread_self(), "logging");
      run_log_worker(std::move(receiver), std::move(file));
    });
  } catch (const std::system_error& e) {
    stop_program(fmt::format("error while starting logging thread: {}", core::os_error_text(e.code().value())));
  }
}

void stop_program(std::string_view reason) {
  write_all(STDERR_FILENO, fmt::format("{}\n", reason));
  std::abort();
}

}  // namespace logging

#pragma once
// Real folders, a real "logging" thread and a captured standard error for the logger's tests.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "logging/file_logger.h"
#include "logging/worker.h"
#include "testing/temp_dir.h"
#include "testing/tz_scope.h"

namespace logging::testing {

using TempDir = ::testing_support::TempDir;

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

using testing_support::TzScope;

// Points file descriptor 2 at a file for the lifetime of this object.
class StderrCapture {
 public:
  explicit StderrCapture(std::filesystem::path file) : file_(std::move(file)) {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~StderrCapture() {
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  std::string text() const { return read_file(file_); }

 private:
  std::filesystem::path file_;
  int saved_;
};

// A file logger with its own "logging" thread on `folder`, not installed process-wide.
class LoggerRun {
 public:
  explicit LoggerRun(const std::filesystem::path& folder) {
    auto [sender, receiver] = make_channel<LogMessage>();
    logger_ = std::make_unique<FileLogger>(std::move(sender));
    thread_ = start_file_logging(std::move(receiver), folder, *logger_);
  }
  ~LoggerRun() { stop(); }

  FileLogger& logger() { return *logger_; }
  void log(Level level, std::string_view target, std::string_view message) {
    logger_->log(Record{level, target, message});
  }
  // Drops the only sender, so the thread writes what is queued and ends.
  void stop() {
    logger_.reset();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::unique_ptr<FileLogger> logger_;
  std::thread thread_;
};

// The log files in `folder` (each run makes exactly one).
inline std::vector<std::filesystem::path> log_files(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) files.push_back(entry.path());
  return files;
}

// A line without its 32-character timestamp and the blank after it.
inline std::string without_timestamp(const std::string& line) { return line.size() > 33 ? line.substr(33) : line; }

}  // namespace logging::testing

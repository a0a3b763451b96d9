#pragma once
// A logger that keeps every accepted record for assertions, installed once for the whole test
// executable.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "logging/log.h"

namespace testing_support {

struct CapturedRecord {
  logging::Level level;
  std::string target;
  std::string message;
  bool operator==(const CapturedRecord&) const = default;
};

class CaptureLogger final : public logging::Logger {
 public:
  bool enabled(logging::Level level, std::string_view) const override {
    std::lock_guard lock(mutex_);
    return accepts(level);
  }
  void log(const logging::Record& record) override {
    std::lock_guard lock(mutex_);
    if (accepts(record.level))
      records_.push_back({record.level, std::string(record.target), std::string(record.message)});
  }
  void flush() override {}

  // The records kept so far, which are then forgotten.
  std::vector<CapturedRecord> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(records_, {});
  }
  // Records above `level` are dropped from now on (capture_logs sets Trace again).
  void set_level(logging::Level level) {
    std::lock_guard lock(mutex_);
    level_ = level;
  }

 private:
  bool accepts(logging::Level level) const { return static_cast<int>(level) <= static_cast<int>(level_); }

  mutable std::mutex mutex_;
  logging::Level level_ = logging::Level::Trace;
  std::vector<CapturedRecord> records_;
};

// The process-wide capturing logger, installed on first use, emptied and set to keep every level.
// Another logger installed first would leave the tests nothing to see, so that stops the run.
inline CaptureLogger& capture_logs() {
  static CaptureLogger* const logger = [] {
    auto owned = std::make_unique<CaptureLogger>();
    CaptureLogger* raw = owned.get();
    if (!logging::set_logger(std::move(owned))) {
      std::fputs("capture_logs: another logger is installed already\n", stderr);
      std::abort();
    }
    return raw;
  }();
  logger->take();
  logger->set_level(logging::Level::Trace);
  return *logger;
}

}  // namespace testing_support

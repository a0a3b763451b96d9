#pragma once
// A logger that keeps every accepted record, installed once for the whole test executable.
#include <mutex>
#include <string>
#include <vector>

#include "logging/log.h"

namespace model::testing {

struct CapturedRecord {
  logging::Level level;
  std::string target;
  std::string message;
};

class CaptureLogger : public logging::Logger {
 public:
  bool enabled(logging::Level level, std::string_view) const override;
  void log(const logging::Record& record) override;
  void flush() override {}

  std::vector<CapturedRecord> take();
  void set_level(logging::Level level);

 private:
  mutable std::mutex mutex_;
  logging::Level level_ = logging::Level::Trace;
  std::vector<CapturedRecord> records_;
};

// The process-wide capturing logger (installed on first use), emptied.
CaptureLogger& capture_logs();

}  // namespace model::testing

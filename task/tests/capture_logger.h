#pragma once
// A logger that keeps every record, installed once for the whole test executable.
#include <mutex>
#include <string>
#include <vector>

#include "logging/log.h"

namespace task::testing {

struct CapturedRecord {
  logging::Level level;
  std::string target;
  std::string message;
  bool operator==(const CapturedRecord&) const = default;
};

class CaptureLogger : public logging::Logger {
 public:
  bool enabled(logging::Level, std::string_view) const override { return true; }
  void log(const logging::Record& record) override;
  void flush() override {}
  // The records kept so far, which are then forgotten.
  std::vector<CapturedRecord> take();

 private:
  std::mutex mutex_;
  std::vector<CapturedRecord> records_;
};

// The process-wide capturing logger, installed on first use and emptied.
CaptureLogger& capture_logs();

}  // namespace task::testing

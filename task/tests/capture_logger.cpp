/*
 * Keeps log records in memory under a mutex, so a test can read back what other threads logged.
 */
#include "task/tests/capture_logger.h"

#include <memory>
#include <utility>

namespace task::testing {

void CaptureLogger::log(const logging::Record& record) {
  std::lock_guard lock(mutex_);
  // Copies both texts, so stored entries outlive the record.
  records_.push_back({record.level, std::string(record.target), std::string(record.message)});
}

std::vector<CapturedRecord> CaptureLogger::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(records_, {});
}

CaptureLogger& capture_logs() {
  static CaptureLogger* logger = [] {
    auto owned = std::make_unique<CaptureLogger>();
    CaptureLogger* raw = owned.get();
    logging::set_logger(std::move(owned));
    return raw;
  }();
  // Drops what earlier tests left behind.
  logger->take();
  return *logger;
}

}  // namespace task::testing

/*
 * Collects log records in memory under one mutex, so that tests can take them out and inspect
 * them.
 */
#include "model/tests/capture_logger.h"

#include <memory>
#include <utility>

namespace model::testing {

bool CaptureLogger::enabled(logging::Level level, std::string_view) const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(level) <= static_cast<int>(level_);
}

void CaptureLogger::log(const logging::Record& record) {
  std::lock_guard lock(mutex_);
  // Checked again here because log can be called without asking enabled first.
  if (static_cast<int>(record.level) > static_cast<int>(level_)) return;
  records_.push_back({record.level, std::string(record.target), std::string(record.message)});
}

std::vector<CapturedRecord> CaptureLogger::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(records_, {});
}

void CaptureLogger::set_level(logging::Level level) {
  std::lock_guard lock(mutex_);
  level_ = level;
}

CaptureLogger& capture_logs() {
  // Runs once; the logging module then owns the logger, and only a raw pointer stays here.
  static CaptureLogger* logger = [] {
    auto owned = std::make_unique<CaptureLogger>();
    CaptureLogger* raw = owned.get();
    logging::set_logger(std::move(owned));
    return raw;
  }();
  // Drops records left by an earlier test.
  logger->take();
  logger->set_level(logging::Level::Trace);
  return *logger;
}

}  // namespace model::testing

#include "logging/log.h"

#include <atomic>

namespace logging {
namespace {

// Set once and never freed: records may be logged until the process ends.
std::atomic<Logger*> g_logger{nullptr};
std::atomic<int> g_max_level{static_cast<int>(Level::Trace)};

}  // namespace

bool set_logger(std::unique_ptr<Logger> logger) {
  Logger* expected = nullptr;
  if (!g_logger.compare_exchange_strong(expected, logger.get(), std::memory_order_acq_rel)) return false;
  (void)logger.release();  // g_logger owns it from here on
  return true;
}

void set_max_level(Level level) { g_max_level.store(static_cast<int>(level), std::memory_order_relaxed); }
Level max_level() { return static_cast<Level>(g_max_level.load(std::memory_order_relaxed)); }

bool enabled(Level level, std::string_view target) {
  if (static_cast<int>(level) > g_max_level.load(std::memory_order_relaxed)) return false;
  Logger* logger = g_logger.load(std::memory_order_acquire);
  return logger != nullptr && logger->enabled(level, target);
}

void log(Level level, std::string_view target, std::string_view message) {
  if (static_cast<int>(level) > g_max_level.load(std::memory_order_relaxed)) return;
  Logger* logger = g_logger.load(std::memory_order_acquire);
  if (logger == nullptr) return;  // records before installation go nowhere
  logger->log(Record{level, target, message});
}

std::string_view shown_part(std::string_view value) {
  if (value.size() <= MAX_LOG_VALUE_BYTES) return value;
  std::size_t end = MAX_LOG_VALUE_BYTES;
  // A UTF-8 character has at most three continuation bytes (10xxxxxx) after its first byte.
  for (int back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80; ++back) --end;
  return value.substr(0, end);
}

void flush() {
  if (Logger* logger = g_logger.load(std::memory_order_acquire)) logger->flush();
}

}  // namespace logging

#include <gtest/gtest.h>

#include "logging/file_logger.h"
#include "logging/tests/support.h"

namespace logging {
namespace {

using testing::TzScope;

// 2026-01-14T03:05:09Z
constexpr int64_t kInstant = 1768359909;

TEST(LogLine, LocalTimeWithSixFractionDigitsAndNumericOffset) {
  struct Case {
    const char* tz;
    uint32_t nanos;
    const char* expected;
  };
  const Case cases[] = {
      {"JST-9", 42'517'000, "2026-01-14T12:05:09.042517+09:00 [ INFO] logging::worker: M"},
      {"UTC0", 42'517'000, "2026-01-14T03:05:09.042517+00:00 [ INFO] logging::worker: M"},
      {"EST5", 42'517'999, "2026-01-13T22:05:09.042517-05:00 [ INFO] logging::worker: M"},
      {"UTC0", 0, "2026-01-14T03:05:09.000000+00:00 [ INFO] logging::worker: M"},
  };
  for (const Case& c : cases) {
    TzScope tz(c.tz);
    const LogEntry entry{core::to_local(kInstant, c.nanos), Level::Info, "logging::worker", "M"};
    EXPECT_EQ(format_log_line(entry), c.expected) << c.tz;
  }
}

TEST(LogLine, LevelRightAlignedInFiveColumns) {
  struct Case {
    Level level;
    const char* field;
  };
  const Case cases[] = {
      {Level::Error, "[ERROR]"}, {Level::Warn, "[ WARN]"},  {Level::Info, "[ INFO]"},
      {Level::Debug, "[DEBUG]"}, {Level::Trace, "[TRACE]"},
  };
  TzScope tz("UTC0");
  for (const Case& c : cases) {
    const LogEntry entry{core::to_local(kInstant), c.level, "task", "line\nnext"};
    EXPECT_EQ(format_log_line(entry), fmt::format("2026-01-14T03:05:09.000000+00:00 {} task: line\nnext", c.field));
  }
}

}  // namespace
}  // namespace logging

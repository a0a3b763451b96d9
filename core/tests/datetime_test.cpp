/*
 * Checks the RFC 3339 text and the calendar arithmetic against literal strings and a round trip.
 * The first two tests put a zone in force and send one fixed instant through to_local into the
 * formatters. The last two build their instants with unix_from_civil and give offsets by hand, so
 * the machine's zone plays no part.
 */
#include "core/datetime.h"

#include <gtest/gtest.h>

#include "testing/tz_scope.h"

namespace {

using testing_support::TzScope;

// 2026-01-14T03:00:00Z
constexpr int64_t kNoonTokyo = 1768359600;

TEST(DateTime, JsonFormsFollowLocalZone) {
  struct Case {
    const char* tz;
    uint32_t nanos;
    const char* expected;
  };
  const Case cases[] = {
      {"Asia/Tokyo", 0, "2026-01-14T12:00:00+09:00"},
      {"Asia/Tokyo", 250'000'000, "2026-01-14T12:00:00.250+09:00"},
      {"Asia/Tokyo", 250'000, "2026-01-14T12:00:00.000250+09:00"},
      {"Asia/Tokyo", 1, "2026-01-14T12:00:00.000000001+09:00"},
      {"UTC", 0, "2026-01-14T03:00:00Z"},
      {"America/St_Johns", 0, "2026-01-13T23:30:00-03:30"},
  };
  for (const auto& c : cases) {
    // The zone must be in force before to_local runs, which stores the offset that the text then
    // uses.
    TzScope tz(c.tz);
    EXPECT_EQ(core::to_json_text(core::to_local(kNoonTokyo, c.nanos)), c.expected) << c.tz;
  }
}

TEST(DateTime, DebugAndLogFormsAlwaysUseNumericOffset) {
  TzScope tz("UTC");
  // 42'517'000 ns is exactly 42'517 microseconds, so the shortest fraction also has six digits and
  // both forms agree.
  const auto t = core::to_local(kNoonTokyo, 42'517'000);
  EXPECT_EQ(core::to_debug_text(t), "2026-01-14T03:00:00.042517+00:00");
  EXPECT_EQ(core::format_rfc3339(t, core::FractionStyle::Micros, core::OffsetStyle::Numeric),
            "2026-01-14T03:00:00.042517+00:00");
  // An offset with seconds (historic zones) keeps them in the debug form only.
  core::DateTime lmt{kNoonTokyo, 0, 9 * 3600 + 18 * 60 + 59};
  EXPECT_EQ(core::to_debug_text(lmt), "2026-01-14T12:18:59+09:18:59");
}

TEST(DateTime, CivilRoundTripAcrossEras) {
  // Years before 1970 give negative seconds, where division rounding toward zero would yield a
  // wrong day or negative fields.
  for (int64_t y : {-1, 0, 1, 1969, 1970, 2000, 2024, 9999, 10000}) {
    const auto c = core::civil(core::DateTime{core::unix_from_civil(y, 2, 28, 23, 59, 58), 0, 0});
    EXPECT_EQ(c.year, y);
    EXPECT_EQ(c.month, 2);
    EXPECT_EQ(c.day, 28);
    EXPECT_EQ(c.hour, 23);
    EXPECT_EQ(c.minute, 59);
    EXPECT_EQ(c.second, 58);
  }
  EXPECT_EQ(core::format_rfc3339(core::DateTime{core::unix_from_civil(10000, 1, 1, 0, 0, 0), 0, 0},
                                 core::FractionStyle::Shortest, core::OffsetStyle::ZForZero),
            "+10000-01-01T00:00:00Z");
}

// Years outside 0..9999 carry a sign and at least four digits; negative offsets keep their sign and
// (in the debug form) their seconds.
TEST(DateTime, SignsAndWidthsAtTheEdges) {
  const auto at = [](int64_t year, int32_t offset) {
    // Taking the offset off the civil time gives the UTC instant, so every case prints 23:59:59
    // whatever its offset.
    return core::DateTime{core::unix_from_civil(year, 12, 31, 23, 59, 59) - offset, 7'000, offset};
  };
  // The offset -33539 s is -09:18:59; without seconds it must read -09:18, while rounding down
  // would give -09:19.
  const struct {
    core::DateTime t;
    core::OffsetStyle style;
    const char* expected;
  } cases[] = {
      {at(0, 0), core::OffsetStyle::ZForZero, "0000-12-31T23:59:59.000007Z"},
      {at(-1, 0), core::OffsetStyle::ZForZero, "-0001-12-31T23:59:59.000007Z"},
      {at(-12345, 0), core::OffsetStyle::Numeric, "-12345-12-31T23:59:59.000007+00:00"},
      {at(123456, 0), core::OffsetStyle::ZForZero, "+123456-12-31T23:59:59.000007Z"},
      {at(2025, -(9 * 3600 + 18 * 60 + 59)), core::OffsetStyle::NumericSeconds, "2025-12-31T23:59:59.000007-09:18:59"},
      {at(2025, -(9 * 3600 + 18 * 60 + 59)), core::OffsetStyle::ZForZero, "2025-12-31T23:59:59.000007-09:18"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(core::format_rfc3339(c.t, core::FractionStyle::Shortest, c.style), c.expected) << c.expected;
}

}  // namespace

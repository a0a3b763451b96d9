/*
 * Covers the RFC 3339 parser and the conversion of list rows that relies on it. The first tests
 * fix which timestamps are accepted, what they yield and which message each refusal gives. The
 * later ones feed rows with text stamps through the conversion, and check the local date-times
 * that come out and the column prefix put before a parser message.
 */
#include "database/row_conversion.h"

#include <gtest/gtest.h>

#include "database/rfc3339.h"
#include "testing/tz_scope.h"

namespace database {
namespace {

using testing_support::TzScope;

TEST(Rfc3339, AcceptedForms) {
  // The first four texts name one instant. For -05:30 the offset is -(5 * 3600 + 30 * 60) = -19800
  // seconds, and 04:00 plus 5:30 gives 09:30 UTC. Twelve fraction digits yield nine digits of
  // nanoseconds, and second 60 of 09:29 counts as 09:30:00.
  struct Case {
    const char* text;
    int64_t unix_seconds;
    uint32_t nanos;
    int32_t offset;
  } cases[] = {
      {"2026-01-14T09:30:00Z", 1768383000, 0, 0},
      {"2026-01-14t09:30:00z", 1768383000, 0, 0},
      {"2026-01-14 18:30:00+09:00", 1768383000, 0, 32400},
      {"2026-01-14T04:00:00-05:30", 1768383000, 0, -19800},
      {"2026-01-14T09:30:00.5Z", 1768383000, 500000000, 0},
      {"2026-01-14T09:30:00.123456789123Z", 1768383000, 123456789, 0},
      {"2024-02-29T00:00:00Z", 1709164800, 0, 0},
      {"2026-01-14T09:29:60Z", 1768383000, 0, 0},  // leap second
  };
  for (const auto& k : cases) {
    auto t = parse_rfc3339(k.text);
    ASSERT_TRUE(t) << k.text << ": " << t.error();
    EXPECT_EQ(t->unix_seconds, k.unix_seconds) << k.text;
    EXPECT_EQ(t->nanos, k.nanos) << k.text;
    EXPECT_EQ(t->offset_seconds, k.offset) << k.text;
  }
}

TEST(Rfc3339, RefusedFormsAndTheirMessages) {
  // Text that stops too early, a wrong character, an impossible value and extra text after a
  // complete stamp each have their own message. A final "." is premature, while ".Z" has a wrong
  // character where a digit is due. "+0900" fails at the missing colon, and 2026 is not a leap
  // year, so 29 February is out of range.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "premature end of input"},
      {"2026-01-14", "premature end of input"},
      {"2026-01-14T09:30:00", "premature end of input"},
      {"2026-01-14T09:30:00.", "premature end of input"},
      {"2026-01-14T09:30:00+09", "premature end of input"},
      {"2026/01/14T09:30:00Z", "input contains invalid characters"},
      {"2026-1-14T09:30:00Z", "input contains invalid characters"},
      {"2026-01-14X09:30:00Z", "input contains invalid characters"},
      {"2026-01-14T09:30:00.Z", "input contains invalid characters"},
      {"2026-01-14T09:30:00+0900", "input contains invalid characters"},
      {"2026-01-14T09:30:00 UTC", "input contains invalid characters"},
      {"2026-13-01T00:00:00Z", "input is out of range"},
      {"2026-01-14T24:00:00Z", "input is out of range"},
      {"2026-02-29T00:00:00Z", "input is out of range"},
      {"2026-01-00T00:00:00Z", "input is out of range"},
      {"2026-01-14T09:30:00+24:00", "input is out of range"},
      {"2026-01-14T09:30:00Zjunk", "trailing input"},
      {"2026-01-14T09:30:00+09:00 ", "trailing input"},
  };
  for (const auto& k : cases) {
    auto t = parse_rfc3339(k.text);
    ASSERT_FALSE(t) << k.text;
    EXPECT_EQ(t.error(), k.error) << k.text;
  }
}

TEST(ListFromRow, StampsBecomeLocalDateTimes) {
  // Fixes the local zone, on which the expected texts depend: 09:30 UTC becomes 18:30 at +09:00
  // whatever the machine's own setting.
  TzScope tokyo("Asia/Tokyo");
  auto list = list_from_row(ListRow{5, "Favourites", std::nullopt, "2026-01-14T09:30:00Z", "2026-01-15T00:00:00Z"});
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(list->id, 5);
  EXPECT_EQ(list->title, "Favourites");
  EXPECT_EQ(list->description, std::nullopt);
  EXPECT_EQ(core::to_json_text(list->created_at), "2026-01-14T18:30:00+09:00");
  EXPECT_EQ(core::to_json_text(list->updated_at), "2026-01-15T09:00:00+09:00");

  auto smart = smart_list_from_row(SmartListRow{6, "S", "", "2026-01-14T09:30:00Z", "2026-01-14T09:30:00Z"});
  ASSERT_TRUE(smart);
  // An empty description stays an empty string and is kept apart from NULL, which the first row
  // turns into nullopt.
  EXPECT_EQ(smart->description, std::optional<std::string>(""));
  EXPECT_EQ(smart->criteria, std::nullopt);
}

TEST(ListFromRow, BadStampsNameTheColumnCreatedAtFirst) {
  // When both stamps are bad, as in the last case, only created_at is reported, because it is
  // parsed first.
  struct Case {
    const char* created;
    const char* updated;
    const char* error;
  } cases[] = {
      {"2026-13-01T00:00:00Z", "2026-01-14T09:30:00Z", "Failed to parse created_at: input is out of range"},
      {"2026-01-14T09:30:00Z", "yesterday", "Failed to parse updated_at: input contains invalid characters"},
      {"", "", "Failed to parse created_at: premature end of input"},
  };
  for (const auto& k : cases) {
    auto list = list_from_row(ListRow{1, "t", std::nullopt, k.created, k.updated});
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error(), k.error);
    // Both kinds of list must give identical error texts, so each case goes through both
    // conversions.
    auto smart = smart_list_from_row(SmartListRow{1, "t", std::nullopt, k.created, k.updated});
    ASSERT_FALSE(smart);
    EXPECT_EQ(smart.error(), k.error);
  }
}

TEST(ListFromRow, ReadsTheFiveColumnsOfARow) {
  // The row is built in memory from plain values, so no database is needed.
  sql::Row row(sql::values(int64_t{3}, "t", std::nullopt, "2026-01-14T09:30:00Z", "2026-01-14T09:30:00Z"));
  auto r = read_list_row(row);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->id, 3);
  EXPECT_EQ(r->description, std::nullopt);
  // Text stands where the integer id belongs, so the read fails.
  sql::Row bad(sql::values("x", "t", std::nullopt, "a", "b"));
  EXPECT_FALSE(read_list_row(bad));
}

}  // namespace
}  // namespace database

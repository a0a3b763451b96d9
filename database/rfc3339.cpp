/*
 * Turns an RFC 3339 text into a UTC instant plus its offset in one pass from left to right.
 * `Reader` holds the cursor, `field` adds a range check to its digit reading, and `parse_rfc3339`
 * calls them in the order of the format, returning the first failure. The day is checked against
 * its month only after the whole text has been read.
 */
#include "database/rfc3339.h"

namespace database {
namespace {

constexpr std::string_view kTooShort = "premature end of input";
constexpr std::string_view kInvalid = "input contains invalid characters";
constexpr std::string_view kOutOfRange = "input is out of range";
constexpr std::string_view kTrailing = "trailing input";

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ >= text_.size(); }
  // Requires that `at_end()` is false, because the index is not checked here.
  char peek() const { return text_[pos_]; }
  void skip() { ++pos_; }

  // Exactly n digits.
  core::Result<int> digits(int n) {
    int value = 0;
    for (int i = 0; i < n; ++i) {
      if (at_end()) return core::fail(std::string(kTooShort));
      const char c = text_[pos_];
      if (c < '0' || c > '9') return core::fail(std::string(kInvalid));
      value = value * 10 + (c - '0');
      ++pos_;
    }
    return value;
  }

  // Consumes one character, which must be any one of those in `accepted`.
  core::Result<void> expect(std::string_view accepted) {
    if (at_end()) return core::fail(std::string(kTooShort));
    if (accepted.find(text_[pos_]) == std::string_view::npos) return core::fail(std::string(kInvalid));
    ++pos_;
    return {};
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// By this rule 2000 and 2024 are leap years and 1900 is not.
bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, as it indexes the table; `field` has ensured that before the call.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// Exactly n digits whose value must lie in [lo, hi].
core::Result<int> field(Reader& reader, int n, int lo, int hi) {
  auto value = reader.digits(n);
  // A failure from `digits` skips the range test and is returned unchanged.
  if (value && (*value < lo || *value > hi)) return core::fail(std::string(kOutOfRange));
  return value;
}

}  // namespace

core::Result<core::DateTime> parse_rfc3339(std::string_view text) {
  Reader reader(text);
  auto year = field(reader, 4, 0, 9999);
  if (!year) return std::unexpected(year.error());
  if (auto e = reader.expect("-"); !e) return std::unexpected(e.error());
  auto month = field(reader, 2, 1, 12);
  if (!month) return std::unexpected(month.error());
  if (auto e = reader.expect("-"); !e) return std::unexpected(e.error());
  auto day = field(reader, 2, 1, 31);
  if (!day) return std::unexpected(day.error());
  if (auto e = reader.expect("Tt "); !e) return std::unexpected(e.error());
  auto hour = field(reader, 2, 0, 23);
  if (!hour) return std::unexpected(hour.error());
  if (auto e = reader.expect(":"); !e) return std::unexpected(e.error());
  auto minute = field(reader, 2, 0, 59);
  if (!minute) return std::unexpected(minute.error());
  if (auto e = reader.expect(":"); !e) return std::unexpected(e.error());
  // 60 is a leap second, which RFC 3339 allows; it counts as the first instant of the next minute.
  auto second = field(reader, 2, 0, 60);
  if (!second) return std::unexpected(second.error());

  uint32_t nanos = 0;
  if (!reader.at_end() && reader.peek() == '.') {
    reader.skip();
    // A text ending at the point is too short, while a point followed by a non-digit, as in ".Z",
    // is invalid.
    if (reader.at_end()) return core::fail(std::string(kTooShort));
    int count = 0;
    while (!reader.at_end() && reader.peek() >= '0' && reader.peek() <= '9') {
      // Nine digits at most reach `nanos`, so it stays below 1,000,000,000 and fits 32 bits;
      // further digits are still consumed.
      if (count < 9) nanos = nanos * 10 + static_cast<uint32_t>(reader.peek() - '0');
      ++count;
      reader.skip();
    }
    if (count == 0) return core::fail(std::string(kInvalid));
    // Scales a short fraction to nanoseconds: ".25" gives 25 with a count of 2, and seven
    // multiplications make it 250,000,000.
    for (int i = count; i < 9; ++i) nanos *= 10;
  }

  if (reader.at_end()) return core::fail(std::string(kTooShort));
  int32_t offset = 0;
  const char sign = reader.peek();
  if (sign == 'Z' || sign == 'z') {
    reader.skip();
  } else if (sign == '+' || sign == '-') {
    reader.skip();
    auto hours = field(reader, 2, 0, 23);
    if (!hours) return std::unexpected(hours.error());
    if (auto e = reader.expect(":"); !e) return std::unexpected(e.error());
    auto minutes = field(reader, 2, 0, 59);
    if (!minutes) return std::unexpected(minutes.error());
    // The sign covers hours and minutes together: "-05:30" gives -(18000 + 1800) = -19800 seconds.
    offset = (*hours * 3600 + *minutes * 60) * (sign == '-' ? -1 : 1);
  } else {
    return core::fail(std::string(kInvalid));
  }
  if (!reader.at_end()) return core::fail(std::string(kTrailing));
  // February 30 passes the 1 to 31 check above and is caught here.
  if (*day > days_in_month(*year, *month)) return core::fail(std::string(kOutOfRange));

  const int64_t local = core::unix_from_civil(*year, *month, *day, *hour, *minute, *second);
  // Subtracting the offset gives UTC: 09:00 at "+09:00" loses 32400 seconds and becomes 00:00.
  return core::DateTime{local - offset, nanos, offset};
}

}  // namespace database

/*
 * Converts between Unix seconds and calendar fields, and writes instants as RFC 3339 text. A
 * DateTime keeps its seconds in UTC; the offset beside them is added only when civil() splits the
 * instant into fields. Formatting goes through write_rfc3339, which calls civil() and then appends
 * digits to the caller's buffer. The date arithmetic uses the Gregorian calendar for all years, in
 * 400-year eras of 146,097 days, and knows no leap seconds.
 */
#include "core/datetime.h"

#include <ctime>

#include "core/local_zone.h"

namespace core {
namespace {

// Days from 1970-01-01 to a civil date (Howard Hinnant's algorithm).
int64_t days_from_civil(int64_t y, int m, int d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the very end.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first: year -1 lands in era -1,
  // not 0.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // The month term gives the days before a month counted from March: for May, (153 * 2 + 2) / 5 =
  // 61, which is March and April.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the distance from 0000-03-01 to 1970-01-01. For 2024-03-01: 5 * 146097 + 8766 -
  // 719468 = 19783.
  return era * 146097 + doe - 719468;
}

// The inverse of days_from_civil: 19783 gives era 5, day 8766 of it, year 24 and day 0 of that
// year, so 2024-03-01.
void civil_from_days(int64_t z, int64_t& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. The last term matters only on the era's final
  // day: 146096 gives 145999 / 365 = 399, where leaving it out would give year 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}

// Rounds down where plain division rounds toward zero: -1 over 86400 is -1, so an instant before
// 1970 falls on the day before. b must not be 0.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

// Reads the fields as UTC and does not check their ranges; a second of 60 simply becomes the next
// minute.
int64_t unix_from_civil(int64_t year, int month, int day, int hour, int minute, int second) {
  return days_from_civil(year, month, day) * 86400 + int64_t{hour} * 3600 + int64_t{minute} * 60 + second;
}

DateTime to_local(int64_t unix_seconds, uint32_t nanos) {
  DateTime t{unix_seconds, nanos, 0};
  const auto secs = static_cast<time_t>(unix_seconds);
  // Many instants in a row (a read of the library) should not take glibc's lock for each one.
  if (const auto offset = local_offset_from_file(unix_seconds)) {
    t.offset_seconds = *offset;
    return t;
  }
  // Reached when the zone file gives no offset. If localtime_r fails as well, the offset stays 0
  // and the time reads as UTC.
  std::tm tm{};
  if (localtime_r(&secs, &tm) != nullptr) t.offset_seconds = static_cast<int32_t>(tm.tm_gmtoff);
  return t;
}

DateTime now_utc() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return DateTime{static_cast<int64_t>(ts.tv_sec), static_cast<uint32_t>(ts.tv_nsec), 0};
}

DateTime now_local() {
  const DateTime u = now_utc();
  return to_local(u.unix_seconds, u.nanos);
}

CivilTime civil(const DateTime& t) {
  const int64_t local = t.unix_seconds + t.offset_seconds;
  // Rounding down keeps secs within 0 to 86399. With offset 0, second -1 is day -1 and 86399,
  // which is 1969-12-31 23:59:59.
  const int64_t days = floor_div(local, 86400);
  const int64_t secs = local - days * 86400;
  CivilTime c{};
  civil_from_days(days, c.year, c.month, c.day);
  c.hour = static_cast<int>(secs / 3600);
  c.minute = static_cast<int>(secs / 60 % 60);
  c.second = static_cast<int>(secs % 60);
  return c;
}

namespace {

// `value` in exactly `width` digits (the lowest ones when it has more), from the right.
char* put_digits(char* at, uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    at[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return at + width;
}

}  // namespace

// Returns the length written and adds no terminating zero. The buffer size is not checked, so the
// caller must provide room; format_rfc3339 uses kRfc3339Size.
std::size_t write_rfc3339(char* out, const DateTime& t, FractionStyle fraction, OffsetStyle offset) {
  const CivilTime c = civil(t);
  char* at = out;
  if (c.year >= 0 && c.year <= 9999) {
    at = put_digits(at, static_cast<uint64_t>(c.year), 4);
  } else {
    // A sign, then at least four digits.
    *at++ = c.year < 0 ? '-' : '+';
    // Negated as unsigned, since the smallest int64_t has no positive counterpart.
    const uint64_t magnitude = c.year < 0 ? 0 - static_cast<uint64_t>(c.year) : static_cast<uint64_t>(c.year);
    int width = 4;
    // One more place for each digit beyond four: 12345 leaves 1, so the width is 5.
    for (uint64_t rest = magnitude / 10000; rest != 0; rest /= 10) ++width;
    at = put_digits(at, magnitude, width);
  }
  *at++ = '-';
  at = put_digits(at, static_cast<uint64_t>(c.month), 2);
  *at++ = '-';
  at = put_digits(at, static_cast<uint64_t>(c.day), 2);
  *at++ = 'T';
  at = put_digits(at, static_cast<uint64_t>(c.hour), 2);
  *at++ = ':';
  at = put_digits(at, static_cast<uint64_t>(c.minute), 2);
  *at++ = ':';
  at = put_digits(at, static_cast<uint64_t>(c.second), 2);
  if (fraction == FractionStyle::Micros) {
    *at++ = '.';
    // Cut, not rounded: 1,999 nanoseconds are written as .000001.
    at = put_digits(at, t.nanos / 1000, 6);
  } else if (t.nanos != 0) {
    *at++ = '.';
    // The shortest of 3, 6 or 9 digits that loses nothing: 120,000,000 gives .120, 1,000 gives
    // .000001 and 1,500 gives .000001500.
    if (t.nanos % 1'000'000 == 0)
      at = put_digits(at, t.nanos / 1'000'000, 3);
    else if (t.nanos % 1000 == 0)
      at = put_digits(at, t.nanos / 1000, 6);
    else
      at = put_digits(at, t.nanos, 9);
  }
  if (offset == OffsetStyle::ZForZero && t.offset_seconds == 0) {
    *at++ = 'Z';
    return static_cast<std::size_t>(at - out);
  }
  // Widened before the sign is changed, so the smallest int32_t does not overflow.
  const int64_t abs = t.offset_seconds < 0 ? -static_cast<int64_t>(t.offset_seconds) : t.offset_seconds;
  *at++ = t.offset_seconds < 0 ? '-' : '+';
  // Hours of a valid offset have two digits; any more are kept.
  const auto hours = static_cast<uint64_t>(abs / 3600);
  int width = 2;
  for (uint64_t rest = hours / 100; rest != 0; rest /= 10) ++width;
  at = put_digits(at, hours, width);
  *at++ = ':';
  at = put_digits(at, static_cast<uint64_t>(abs / 60 % 60), 2);
  // An offset of -3661 seconds ends in -01:01:01 here and in -01:01 under the other styles.
  if (offset == OffsetStyle::NumericSeconds && abs % 60 != 0) {
    *at++ = ':';
    at = put_digits(at, static_cast<uint64_t>(abs % 60), 2);
  }
  return static_cast<std::size_t>(at - out);
}

std::string format_rfc3339(const DateTime& t, FractionStyle fraction, OffsetStyle offset) {
  char text[kRfc3339Size];
  return std::string(text, write_rfc3339(text, t, fraction, offset));
}

}  // namespace core

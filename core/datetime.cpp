#include "core/datetime.h"

#include <fmt/format.h>
#include <ctime>

namespace core {
namespace {

// Days from 1970-01-01 to a civil date (Howard Hinnant's algorithm).
int64_t days_from_civil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_from_days(int64_t z, int64_t& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

int64_t unix_from_civil(int64_t year, int month, int day, int hour, int minute, int second) {
  return days_from_civil(year, month, day) * 86400 + int64_t{hour} * 3600 + int64_t{minute} * 60 + second;
}

DateTime to_local(int64_t unix_seconds, uint32_t nanos) {
  DateTime t{unix_seconds, nanos, 0};
  const auto secs = static_cast<time_t>(unix_seconds);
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
  const int64_t days = floor_div(local, 86400);
  const int64_t secs = local - days * 86400;
  CivilTime c{};
  civil_from_days(days, c.year, c.month, c.day);
  c.hour = static_cast<int>(secs / 3600);
  c.minute = static_cast<int>(secs / 60 % 60);
  c.second = static_cast<int>(secs % 60);
  return c;
}

std::string format_rfc3339(const DateTime& t, FractionStyle fraction, OffsetStyle offset) {
  const CivilTime c = civil(t);
  std::string out;
  out.reserve(40);
  if (c.year >= 0 && c.year <= 9999) {
    fmt::format_to(std::back_inserter(out), "{:04}", c.year);
  } else {
    fmt::format_to(std::back_inserter(out), "{:+05}", c.year);
  }
  fmt::format_to(std::back_inserter(out), "-{:02}-{:02}T{:02}:{:02}:{:02}", c.month, c.day, c.hour, c.minute, c.second);
  if (fraction == FractionStyle::Micros) {
    fmt::format_to(std::back_inserter(out), ".{:06}", t.nanos / 1000);
  } else if (t.nanos != 0) {
    if (t.nanos % 1'000'000 == 0) {
      fmt::format_to(std::back_inserter(out), ".{:03}", t.nanos / 1'000'000);
    } else if (t.nanos % 1000 == 0) {
      fmt::format_to(std::back_inserter(out), ".{:06}", t.nanos / 1000);
    } else {
      fmt::format_to(std::back_inserter(out), ".{:09}", t.nanos);
    }
  }
  if (offset == OffsetStyle::ZForZero && t.offset_seconds == 0) {
    out += 'Z';
    return out;
  }
  const int32_t abs = t.offset_seconds < 0 ? -t.offset_seconds : t.offset_seconds;
  fmt::format_to(std::back_inserter(out), "{}{:02}:{:02}", t.offset_seconds < 0 ? '-' : '+', abs / 3600, abs / 60 % 60);
  if (offset == OffsetStyle::NumericSeconds && abs % 60 != 0) {
    fmt::format_to(std::back_inserter(out), ":{:02}", abs % 60);
  }
  return out;
}

}  // namespace core

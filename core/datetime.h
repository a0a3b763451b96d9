#pragma once
// Instants with the UTC offset of the local zone, and their RFC 3339 forms.
// libstdc++ 12 has no time-zone database: local time comes from the zone file where it answers for
// certain (core/local_zone.h), else from glibc.
#include <cstddef>
#include <cstdint>
#include <string>

namespace core {

struct DateTime {
  int64_t unix_seconds = 0;    // seconds since 1970-01-01T00:00:00Z
  uint32_t nanos = 0;          // 0..999'999'999
  int32_t offset_seconds = 0;  // local offset east of UTC at that instant

  // Same instant (offsets are not compared).
  friend bool same_instant(const DateTime& a, const DateTime& b) {
    return a.unix_seconds == b.unix_seconds && a.nanos == b.nanos;
  }
  bool operator==(const DateTime&) const = default;
};

// The instant in the machine's current local zone (TZ is honoured).
DateTime to_local(int64_t unix_seconds, uint32_t nanos = 0);
DateTime now_local();
DateTime now_utc();  // offset 0

struct CivilTime {
  int64_t year;
  int month, day, hour, minute, second;
};
// The wall-clock fields of the instant shifted by its offset.
CivilTime civil(const DateTime& t);
// Seconds since the epoch of a UTC civil time (proleptic Gregorian).
int64_t unix_from_civil(int64_t year, int month, int day, int hour, int minute, int second);

enum class FractionStyle {
  Shortest,  // none when zero, else 3, 6 or 9 digits, the shortest that is exact
  Micros,    // always exactly six digits
};
enum class OffsetStyle {
  ZForZero,        // "Z" when the offset is zero, else ±HH:MM
  Numeric,         // always ±HH:MM
  NumericSeconds,  // ±HH:MM, then :SS only when the offset has seconds
};

// Four-digit year (sign and at least four digits outside 0..9999), 'T', time, fraction, offset.
std::string format_rfc3339(const DateTime& t, FractionStyle fraction, OffsetStyle offset);
// The same into `out`, which holds kRfc3339Size characters; the length written.
inline constexpr std::size_t kRfc3339Size = 64;
std::size_t write_rfc3339(char* out, const DateTime& t, FractionStyle fraction, OffsetStyle offset);

// The wire form of every date-time in JSON: shortest fraction, "Z" for a zero offset; into `out`
// (kRfc3339Size characters) for writers that keep it off the heap, the length written.
inline std::size_t write_json_text(char* out, const DateTime& t) {
  return write_rfc3339(out, t, FractionStyle::Shortest, OffsetStyle::ZForZero);
}
inline std::string to_json_text(const DateTime& t) {
  char text[kRfc3339Size];
  return std::string(text, write_json_text(text, t));
}
// The debug form used in log lines: shortest fraction, numeric offset always.
inline std::string to_debug_text(const DateTime& t) {
  return format_rfc3339(t, FractionStyle::Shortest, OffsetStyle::NumericSeconds);
}

}  // namespace core

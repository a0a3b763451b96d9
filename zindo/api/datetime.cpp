// The API's date-times: RFC 3339, read leniently (a "t" or a blank between date and time,
// whitespace before the separators and the offset, "UTC" for a zero offset, an offset with or
// without its colon, whitespace after), then moved to the local zone.
#include <cctype>
#include <cstdint>

#include "zindo/api/definitions.h"

namespace zindo::api::definitions {
namespace {

constexpr const char* kInvalid = "input contains invalid characters";
constexpr const char* kTooShort = "premature end of input";
constexpr const char* kTooLong = "trailing input";
constexpr const char* kOutOfRange = "input is out of range";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A cursor over the text: each step removes what it has read from the front of `s`. A step that
// fails records its reason and returns false, so a chain of steps joined by `||` stops there and
// `failure` holds the reason to report.
struct Scanner {
  std::string_view s;
  const char* failure = nullptr;

  void skip_spaces() {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  }
  bool fail(const char* why) {
    failure = why;
    return false;
  }
  // At least `min`, at most `max` digits.
  bool number(std::size_t min, std::size_t max, int64_t& out) {
    // Too little text left is reported as a premature end, even if what remains is not digits.
    // Reading stops at `max`, and further digits are left for the next step: with a width of 2,
    // "123" gives 12 and the following separator check fails on "3".
    if (s.size() < min) return fail(kTooShort);
    int64_t n = 0;
    std::size_t i = 0;
    for (; i < max && i < s.size(); ++i) {
      const char c = s[i];
      if (c < '0' || c > '9') {
        if (i < min) return fail(kInvalid);
        break;
      }
      // Tested before multiplying, since signed overflow is undefined. With n at
      // 922337203685477580, a next digit of 7 gives exactly INT64_MAX and passes, while 8 is
      // refused.
      if (n > (INT64_MAX - (c - '0')) / 10) return fail(kOutOfRange);
      n = n * 10 + (c - '0');
    }
    s.remove_prefix(i);
    out = n;
    return true;
  }
  // A field of the date or time, after optional whitespace; the year may carry a sign.
  bool field(std::size_t width, bool signed_year, int64_t& out) {
    // The width is an upper limit, so "2024-1-5" is read like "2024-01-05". A year with a sign has
    // no width limit: "+12024" is read whole, whereas "12024" stops after 1202 and fails at the
    // "-".
    skip_spaces();
    if (signed_year && !s.empty() && (s.front() == '-' || s.front() == '+')) {
      const bool negative = s.front() == '-';
      s.remove_prefix(1);
      if (!number(1, SIZE_MAX, out)) return false;
      if (negative) out = -out;
      return true;
    }
    return number(1, width, out);
  }
  bool literal(char c) {
    skip_spaces();
    if (s.empty()) return fail(kTooShort);
    if (s.front() != c) return fail(kInvalid);
    s.remove_prefix(1);
    return true;
  }
  // `fail` returns false, so the expression both records the reason and gives the answer.
  bool in_range(int64_t v, int64_t lo, int64_t hi) { return (v >= lo && v <= hi) || fail(kOutOfRange); }

  bool offset(int32_t& out) {
    skip_spaces();
    if (s.size() >= 3 && std::tolower(static_cast<unsigned char>(s[0])) == 'u' &&
        std::tolower(static_cast<unsigned char>(s[1])) == 't' &&
        std::tolower(static_cast<unsigned char>(s[2])) == 'c') {
      s.remove_prefix(3);
      out = 0;
      return true;
    }
    if (s.empty()) return fail(kTooShort);
    if (s.front() == 'Z' || s.front() == 'z') {
      s.remove_prefix(1);
      out = 0;
      return true;
    }
    bool negative = false;
    if (s.front() == '+') {
      s.remove_prefix(1);
    } else if (s.front() == '-') {
      negative = true;
      s.remove_prefix(1);
    } else if (s.substr(0, 3) == "\xE2\x88\x92") {  // U+2212 MINUS SIGN
      negative = true;
      s.remove_prefix(3);
    } else {
      return fail(kInvalid);
    }
    if (s.size() < 2) return fail(kTooShort);
    if (!std::isdigit(static_cast<unsigned char>(s[0])) || !std::isdigit(static_cast<unsigned char>(s[1])))
      return fail(kInvalid);
    const int hours = (s[0] - '0') * 10 + (s[1] - '0');
    // Accepts "+09:00", "+0900" and "+09 00" alike. Minutes are required, so "+09" alone ends as
    // premature input.
    s.remove_prefix(2);
    while (!s.empty() && (s.front() == ':' || is_space(s.front()))) s.remove_prefix(1);
    if (s.size() < 2) return fail(kTooShort);
    if (!std::isdigit(static_cast<unsigned char>(s[0])) || !std::isdigit(static_cast<unsigned char>(s[1])))
      return fail(kInvalid);
    // Minutes are limited to 59 by their first digit. Hours are not limited here and may reach 99;
    // the caller refuses a total of a day or more, so "+23:59" (86340 s) passes and "+24:00"
    // (86400 s) does not.
    if (s[0] > '5') return fail(kOutOfRange);
    const int minutes = (s[0] - '0') * 10 + (s[1] - '0');
    s.remove_prefix(2);
    const int32_t seconds = hours * 3600 + minutes * 60;
    out = negative ? -seconds : seconds;
    return true;
  }
};

// The month must already be within 1 to 12, as it indexes the table, and the day must be at least
// 1; the caller's range checks ensure both. By the century rule 1900 has no 29 February and 2000
// has one.
bool valid_date(int64_t year, int64_t month, int64_t day) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int64_t last = month == 2 && leap ? 29 : kDays[month - 1];
  return day <= last;
}

}  // namespace

core::Result<core::DateTime> parse_api_datetime(std::string_view text) {
  Scanner sc{text};
  int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int64_t nanos = 0;
  auto failed = [&] { return core::fail(std::string(sc.failure)); };

  if (!sc.field(4, true, year) || !sc.in_range(year, INT32_MIN, INT32_MAX)) return failed();
  if (!sc.literal('-') || !sc.field(2, false, month) || !sc.in_range(month, 1, 12)) return failed();
  if (!sc.literal('-') || !sc.field(2, false, day) || !sc.in_range(day, 1, 31)) return failed();
  if (sc.s.empty()) return core::fail(std::string(kTooShort));
  // Exactly one separator is consumed here; further blanks before the hour are skipped by `field`.
  if (sc.s.front() != 'T' && sc.s.front() != 't' && sc.s.front() != ' ') return core::fail(std::string(kInvalid));
  sc.s.remove_prefix(1);
  if (!sc.field(2, false, hour) || !sc.in_range(hour, 0, 23)) return failed();
  if (!sc.literal(':') || !sc.field(2, false, minute) || !sc.in_range(minute, 0, 59)) return failed();
  if (!sc.literal(':') || !sc.field(2, false, second) || !sc.in_range(second, 0, 60)) return failed();
  if (!sc.s.empty() && sc.s.front() == '.') {
    sc.s.remove_prefix(1);
    const std::size_t before = sc.s.size();
    if (!sc.number(1, 9, nanos)) return failed();
    // Scales the fraction to nanoseconds by the number of digits read: ".5" is one digit, so 5 is
    // multiplied by ten eight times to give 500000000. Digits after the ninth are then dropped
    // without rounding.
    for (std::size_t digits = before - sc.s.size(); digits < 9; ++digits) nanos *= 10;
    while (!sc.s.empty() && sc.s.front() >= '0' && sc.s.front() <= '9') sc.s.remove_prefix(1);
  }
  int32_t offset = 0;
  if (!sc.offset(offset)) return failed();
  sc.skip_spaces();
  if (!sc.s.empty()) return core::fail(std::string(kTooLong));

  // The calendar's limits and the offset's (under a day either way).
  if (year < -262143 || year > 262142 || !valid_date(year, month, day) || offset <= -86400 || offset >= 86400)
    return core::fail(std::string(kOutOfRange));
  // A leap second (:60) reads as the start of the next minute.
  const int64_t wall =
      core::unix_from_civil(year, static_cast<int>(month), static_cast<int>(day), static_cast<int>(hour),
                            static_cast<int>(minute), static_cast<int>(second));
  // `wall` counts seconds as if the written time were UTC, so subtracting the offset gives the
  // real instant: 09:00 at +09:00 loses 32400 s and becomes 00:00 UTC before the move to the local
  // zone.
  return core::to_local(wall - offset, static_cast<uint32_t>(nanos));
}

}  // namespace zindo::api::definitions

/*
 * Reads version text into numbers and identifiers and orders two such versions. parse cuts from
 * the right, build first, then pre-release, then the three numbers, and checks each part as it is
 * cut off. compare relies on those checks, above all on numeric identifiers having no leading
 * zeros, so it should be given versions that came from parse.
 */
#include "updater/semver.h"

#include <algorithm>
#include <charconv>

namespace updater::semver {
namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A numeric part: digits, no leading zero, fits 64 bits.
bool number(std::string_view s, uint64_t& out) {
  // "0" passes, "01" does not.
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  // A value past 64 bits, such as 18446744073709551616, is reported as out of range and refused,
  // not wrapped.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

bool identifier(std::string_view s, bool numeric_rule) {
  if (s.empty()) return false;
  for (char c : s) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!ok) return false;
  }
  // Numeric pre-release identifiers carry no leading zero.
  return !(numeric_rule && all_digits(s) && s.size() > 1 && s[0] == '0');
}

// Checks each part between dots and, when `out` is given, stores it. Empty parts fail, so "rc..1",
// "rc." and an empty string are all refused.
bool split_identifiers(std::string_view s, bool numeric_rule, std::vector<std::string>* out) {
  for (;;) {
    const size_t dot = s.find('.');
    const std::string_view part = s.substr(0, dot);
    if (!identifier(part, numeric_rule)) return false;
    if (out) out->emplace_back(part);
    if (dot == std::string_view::npos) return true;
    s.remove_prefix(dot + 1);
  }
}

}  // namespace

core::Result<Version> parse(std::string_view text) {
  const auto invalid = [&] { return core::fail("invalid version: " + std::string(text)); };
  std::string_view s = text;
  if (!s.empty() && s[0] == 'v') s.remove_prefix(1);
  Version v;
  // The build goes first because it may itself contain '-': in "1.2.3+a-b" that dash starts no
  // pre-release.
  if (const size_t plus = s.find('+'); plus != std::string_view::npos) {
    v.build = std::string(s.substr(plus + 1));
    if (!split_identifiers(v.build, false, nullptr)) return invalid();
    s = s.substr(0, plus);
  }
  // Only the first dash separates; later ones belong to the identifiers, so "1.0.0-a-b" has the
  // single identifier "a-b".
  if (const size_t dash = s.find('-'); dash != std::string_view::npos) {
    if (!split_identifiers(s.substr(dash + 1), true, &v.pre_release)) return invalid();
    s = s.substr(0, dash);
  }
  const size_t d1 = s.find('.');
  if (d1 == std::string_view::npos) return invalid();
  const size_t d2 = s.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return invalid();
  if (!number(s.substr(0, d1), v.major) || !number(s.substr(d1 + 1, d2 - d1 - 1), v.minor) ||
      !number(s.substr(d2 + 1), v.patch))
    return invalid();
  return v;
}

std::strong_ordering compare(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release sorts after any of its pre-releases.
  if (a.pre_release.empty() && b.pre_release.empty()) return std::strong_ordering::equal;
  if (a.pre_release.empty()) return std::strong_ordering::greater;
  if (b.pre_release.empty()) return std::strong_ordering::less;
  const size_t n = std::min(a.pre_release.size(), b.pre_release.size());
  for (size_t i = 0; i < n; ++i) {
    const std::string& x = a.pre_release[i];
    const std::string& y = b.pre_release[i];
    const bool xn = all_digits(x), yn = all_digits(y);
    // Compared as text, so identifiers of any length work without overflow: "9" sorts before "10"
    // by length, "10" before "11" by characters.
    if (xn && yn) {
      // Numerically: the longer digit string is the larger (no leading zeros).
      if (auto c = x.size() <=> y.size(); c != 0) return c;
      if (auto c = x <=> y; c != 0) return c;
    } else if (xn != yn) {
      // A numeric identifier sorts before one with letters: "1" before "rc".
      return xn ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = x <=> y; c != 0) {
      return c;
    }
  }
  // All shared identifiers are equal, so the longer list is the later version: "rc" sorts before
  // "rc.1".
  return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace updater::semver

/*
 * Runs version texts through parse and compare, checking the order of valid ones and the exact
 * error for malformed ones.
 */
#include <gtest/gtest.h>

#include "updater/semver.h"

namespace updater::semver {
namespace {

// Reduces the comparison result to -1, 0 or 1, so the table can hold plain integers.
int order(std::string_view a, std::string_view b) {
  auto x = parse(a);
  auto y = parse(b);
  EXPECT_TRUE(x && y) << a << " / " << b;
  auto c = compare(*x, *y);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

TEST(Semver, PrecedenceFollowsTheRules) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  // Numeric parts compare as numbers: beta.2 comes before beta.11, though as text it would not.
  // Build metadata does not count, and the large major is 2^64 - 1, the highest that fits.
  const Case cases[] = {
      {"0.2.0", "0.2.0", 0},
      {"0.2.1", "0.2.0", 1},
      {"0.10.0", "0.9.9", 1},
      {"1.0.0", "0.99.99", 1},
      {"v1.2.3", "1.2.3", 0},
      {"1.0.0-alpha", "1.0.0", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-rc.1", "1.0.0-beta.11", 1},
      {"1.0.0+build.5", "1.0.0+build.7", 0},
      {"18446744073709551615.0.0", "1.0.0", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(order(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(Semver, MalformedTextsAreRefused) {
  // 18446744073709551616 is 2^64, one past the highest accepted number.
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01", "1.2.3+", "-1.2.3",
                           "1.2.3-a..b", "18446744073709551616.0.0", " 1.2.3", "1.2.3\n", "vv1.2.3"}) {
    auto v = parse(text);
    ASSERT_FALSE(v) << text;
    EXPECT_EQ(v.error(), "invalid version: " + std::string(text));
  }
}

}  // namespace
}  // namespace updater::semver

#include <gtest/gtest.h>

#include <string>

#include "app/updater/update_handler.h"

namespace app::updater::update_handler {
namespace {

using namespace std::string_literals;

// The update host (a build setting, or its override) followed by the manifest's path: what the
// start-up check asks for, and what it refuses before any transfer.
TEST(UpdateCheckUrl, ParsesWhatTheCheckMayAskFor) {
  struct Case {
    std::string base;
    bool accepted;
  };
  const Case cases[] = {
      {"https://updates.quorvel.app", true},
      {"https://127.0.0.1:8443", true},
      {"https://[::1]:8443", true},
      {"HTTPS://host", true},
      {"https://host?x", true},
      {"https://user@host", true},
      {"https://host/..", true},
      {"https://host:", true},
      // Not https, or no host of its own: refused by the transfer, not here.
      {"http:host", true},
      {"https:host", true},
      {"file:///x", true},
      {"https://", true},
      // A port that does not exist: refused since the parse is the URL Standard's (before, the
      // transfer was tried and failed with curl's error).
      {"https://host:99999", false},
      {"https://host:port", false},
      // No scheme.
      {"updates.quorvel.app", false},
      {"//host", false},
      // A fragment would swallow the manifest's path.
      {"https://host#x", false},
      // Nothing the parser would strip, drop or rewrite before the transfer sees it.
      {" https://host", false},
      {"https://ho st", false},
      {"https://ho\tst", false},
      {"https://host\\x", false},
      {"https://ホスト", false},
      {"https://ho\0st"s, false},
      {"https://%zz", false},
      {"https://a.com/%zz", false},
      {"https://a{b", false},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_check_url(c.base + "/manifests/stable.json");
    EXPECT_EQ(parsed.has_value(), c.accepted) << c.base;
    if (!parsed) {
      EXPECT_FALSE(parsed.error().empty()) << c.base;
    }
  }
}

}  // namespace
}  // namespace app::updater::update_handler

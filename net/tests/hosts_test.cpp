#include <gtest/gtest.h>

#include <string>

#include "net/hosts.h"

namespace net {
namespace {

using namespace std::string_literals;

// What an override of a host setting must be: "https://" host [":" port] as written, nothing
// after. Whatever is refused here leaves the built-in value in force.
TEST(HttpsOrigin, AcceptsOnlyAnHttpsHostAndPortAsWritten) {
  struct Case {
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {"https://host", true},
      {"https://host:8443", true},
      {"https://127.0.0.1:8443", true},
      {"https://[::1]:8443", true},
      {"https://Example.COM", true},
      {"https://xn--r8jz45g.jp", true},
      {"https://host:65535", true},
      {"https://host:0", true},
      {"https://host:00443", true},
      {"https://host.", true},
      {"https://a_b", true},
      {"https://-host", true},
      {"https://0x7f.1", true},
      {"https://1.2.3", true},
      {"https://ho%41st", true},
      // The scheme as written, in lower case, with its two slashes.
      {"HTTPS://host", false},
      {"Https://host", false},
      {"http://host", false},
      {"https:host", false},
      {"https:/host", false},
      {"https:///host", false},
      {"https:\\\\host", false},
      {"//host", false},
      {"host", false},
      // Nothing after the host and port: no path, query, fragment or user, no empty port.
      {"https://host/", false},
      {"https://host/.", false},
      {"https://host:8443/", false},
      {"https://host/..", false},
      {"https://host?", false},
      {"https://host?x", false},
      {"https://host#", false},
      {"https://host#f", false},
      {"https://user@host", false},
      {"https://@host", false},
      {"https://user:pw@host", false},
      {"https://host:", false},
      {"https://host\\", false},
      // A host and a port that exist.
      {"https://", false},
      {"https://:8443", false},
      {"https://host:-1", false},
      {"https://host:+1", false},
      {"https://host:8x", false},
      {"https://host:8443:1", false},
      {"https://[::1", false},
      {"https://[::1]x", false},
      {"https://%zz", false},
      // Refused since the check is the URL Standard's: no such port, address or host name, so
      // the override could only have broken every transfer.
      {"https://host:65536", false},
      {"https://host:99999", false},
      {"https://256.256.256.256", false},
      {"https://[v1.x]", false},
      {"https://%00", false},
      {"https://%20", false},
      {"https://a%2Fb", false},
      // Nothing the parser would strip, drop or rewrite.
      {" https://host", false},
      {"https://host ", false},
      {"https://ho st", false},
      {"https://ho\tst", false},
      {"https://host\n", false},
      {"https://ho\0st"s, false},
      {"https://ホスト.jp", false},
      {"https://h\xC3\xA9", false},
      {"https://a{b", false},
      {"https://a`b", false},
      {"https://a^b", false},
      {"https://a|b", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_https_origin(c.text), c.accepted) << c.text;
}

}  // namespace
}  // namespace net

#include <gtest/gtest.h>

#include <string>

#include "platform/opener.h"

namespace {

using namespace std::string_literals;

TEST(Opener, AdmitsOnlyWebMailAndTelephoneUrls) {
  struct Case {
    std::string url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://shop.zindo.example/items/1", true},
      {"http://example.com/", true},
      {"mailto:someone@example.com", true},
      {"tel:+81-3-0000-0000", true},
      {"file:///etc/passwd", false},
      {"/home/user/Documents", false},
      {"quorvel://items/add?id=1", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com/", false},
      {"https ://example.com", false},
      {"", false},
      // Every URL of the four schemes, whatever it holds after them.
      {"https://example.com/%41", true},
      {"https://example.com/../..", true},
      {"https://user:pw@example.com/", true},
      {"https://[::1]/", true},
      {"mailto:?subject=x", true},
      {"mailto:", true},
      {"tel:", true},
      // A fragment is part of the URL (refused by the former RFC 3986 reading, which wants an
      // absolute URI, so links to a section of a page never opened).
      {"https://example.com/page#section", true},
      {"https://example.com:8080/x?y=1#z", true},
      {"https://example.com/#a#b", true},
      // What a URL is never written with as it travels, which the page's links never hold.
      {"https://example.com/a|b", false},
      {"https://example.com/{x}", false},
      {"https://example.com/%zz", false},
      // Only a URL: a host, a port that exists (these were let through before and handed to the
      // desktop to fail there).
      {"https://", false},
      {"http://", false},
      {"https://host:99999/", false},
      {"http://a%00b/", false},
      {"http://[::1", false},
      {"https://exa mple.com/", false},
      // The scheme as written.
      {"HTTPS://example.com", false},
      {"https:example.com", false},
      {"https:\\\\example.com", false},
      // Nothing the desktop would be handed other than what was checked.
      {"https://example.com\\@evil.com", false},
      {" https://example.com", false},
      {"https://example.com ", false},
      {"https://example.com/\nx", false},
      {"https://example.com/\tx", false},
      {"https://example.com/\0x"s, false},
      {"https://例え.jp/", false},
      {"https://example.com/検索", false},
      {"https://example.com/?q=あ", false},
      {"https://example.com/a b", false},
      {"mailto:a b@example.com", false},
      {"tel:+81 3", false},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::opener::url_allowed(c.url), c.allowed) << c.url;
}

TEST(Opener, RefusesAFilePathBeforeLaunchingAnything) {
  const auto opened = platform::opener::open_url("file:///etc/passwd");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "Not allowed to open url file:///etc/passwd");
}

}  // namespace

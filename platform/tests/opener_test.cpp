#include <gtest/gtest.h>

#include "platform/opener.h"

namespace {

TEST(Opener, AdmitsOnlyWebMailAndTelephoneUrls) {
  struct Case {
    const char* url;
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
  };
  for (const auto& c : cases) EXPECT_EQ(platform::opener::url_allowed(c.url), c.allowed) << c.url;
}

TEST(Opener, RefusesAFilePathBeforeLaunchingAnything) {
  const auto opened = platform::opener::open_url("file:///etc/passwd");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "Not allowed to open url file:///etc/passwd");
}

}  // namespace

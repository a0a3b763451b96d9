#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "url/url.h"

namespace {

#ifdef QUORVEL_NODE_URL_CASES
// Every case of Node's table is read the same way here: accepted or refused alike, and the
// accepted ones with the same href, host, hostname, pathname and search.
TEST(UrlAgainstNode, EveryCaseReadsAsNodeReadsIt) {
  std::ifstream in(QUORVEL_NODE_URL_CASES);
  ASSERT_TRUE(in) << QUORVEL_NODE_URL_CASES;
  const auto table = nlohmann::json::parse(in);
  const auto& cases = table.at("cases");
  ASSERT_GT(cases.size(), 300u);
  std::vector<std::string> mismatches;
  for (const auto& c : cases) {
    const std::string input = c.at("input");
    const auto parsed = url::parse(input);
    const bool ok = c.at("ok");
    const std::string shown = nlohmann::json(input).dump();
    if (ok != parsed.has_value()) {
      mismatches.push_back(shown +
                           (ok ? " is refused here: " + parsed.error() : " is accepted here as " + parsed->href()));
      continue;
    }
    if (!ok) continue;
    const auto check = [&](const char* field, const std::string& ours) {
      if (ours != c.at(field).get<std::string>())
        mismatches.push_back(shown + " " + field + ": node " + c.at(field).dump() + ", here " +
                             nlohmann::json(ours).dump());
    };
    check("href", parsed->href());
    check("host", parsed->host_and_port());
    check("hostname", parsed->host() ? parsed->host()->text : "");
    check("pathname", parsed->pathname());
    check("search", parsed->search());
    // The serialisation reads back as itself.
    const auto again = url::parse(parsed->href());
    if (!again || again->href() != parsed->href())
      mismatches.push_back(shown + " does not read back: " + (again ? again->href() : again.error()));
  }
  std::string report;
  for (const auto& m : mismatches) report += m + "\n";
  EXPECT_TRUE(mismatches.empty()) << mismatches.size() << " of " << cases.size() << " differ (" << table.at("node")
                                  << "):\n"
                                  << report;
}
#endif

TEST(UrlParse, FailuresGiveTheirReason) {
  const std::vector<std::pair<std::string, std::string_view>> cases = {
      {"hello", url::reason::kRelativeWithoutBase},
      {"", url::reason::kRelativeWithoutBase},
      {"/files/1", url::reason::kRelativeWithoutBase},
      {"1a:b", url::reason::kRelativeWithoutBase},
      {"http://", url::reason::kEmptyHost},
      {"http://u@/", url::reason::kEmptyHost},
      {"http://:80/", url::reason::kEmptyHost},
      {"quorvel://:80/", url::reason::kEmptyHost},
      {"http://h:65536/", url::reason::kInvalidPort},
      {"quorvel://h:8x/", url::reason::kInvalidPort},
      {"http://1.2.3.256/", url::reason::kInvalidIpv4},
      {"http://1.2.3.4.5/", url::reason::kInvalidIpv4},
      {"http://0xg.1/", url::reason::kInvalidIpv4},
      {"http://[1::2::3]/", url::reason::kInvalidIpv6},
      {"quorvel://[::1/", url::reason::kInvalidIpv6},
      {"http://ex ample/", url::reason::kInvalidDomainCharacter},
      {"http://ex%25ample/", url::reason::kInvalidDomainCharacter},
      {"quorvel://h^x/", url::reason::kInvalidDomainCharacter},
      {"http://xn--a/", url::reason::kIdnaError},
  };
  for (const auto& [input, reason] : cases) {
    const auto parsed = url::parse(input);
    ASSERT_FALSE(parsed) << input << " → " << parsed->href();
    EXPECT_EQ(parsed.error(), reason) << input;
  }
}

TEST(UrlParse, HostKinds) {
  struct Case {
    std::string input;
    url::HostKind kind;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"https://Item-Import/?x", url::HostKind::Domain, "item-import"},
      {"quorvel://ItemImport?x", url::HostKind::Opaque, "ItemImport"},
      {"quorvel://1.2.3.4/", url::HostKind::Opaque, "1.2.3.4"},
      {"quorvel://[::1]?x", url::HostKind::Ipv6, "[::1]"},
      {"http://0x7f.1/", url::HostKind::Ipv4, "127.0.0.1"},
      {"http://[::ffff:1.2.3.4]/", url::HostKind::Ipv6, "[::ffff:102:304]"},
      {"quorvel://?x", url::HostKind::Opaque, ""},
  };
  for (const auto& c : cases) {
    const auto parsed = url::parse(c.input);
    ASSERT_TRUE(parsed) << c.input;
    ASSERT_TRUE(parsed->host()) << c.input;
    EXPECT_EQ(parsed->host()->kind, c.kind) << c.input;
    EXPECT_EQ(parsed->host()->text, c.text) << c.input;
  }
  for (const char* hostless : {"quorvel:itemImport?x", "c:\\Items\\a.zip", "mailto:a@b"}) {
    const auto parsed = url::parse(hostless);
    ASSERT_TRUE(parsed) << hostless;
    EXPECT_FALSE(parsed->host()) << hostless;
  }
}

TEST(UrlParse, BytesThatAreNotUtf8AreReadAsReplacementCharacters) {
  const auto parsed = url::parse(
      "http://h/a\xFF"
      "b?\xC3");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->href(), "http://h/a%EF%BF%BDb?%EF%BF%BD");
  EXPECT_EQ(url::parse("http://h\xFF/").error(), url::reason::kIdnaError);
}

TEST(FormUrlencoded, PairsAsTheStandardReadsThem) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(url::form_urlencoded_parse(""), Pairs{});
  EXPECT_EQ(url::form_urlencoded_parse("&&a&=b&c=d=e&"), (Pairs{{"a", ""}, {"", "b"}, {"c", "d=e"}}));
  EXPECT_EQ(url::form_urlencoded_parse("a+b=%2B5+x&k%5B%5D=%zz%4"), (Pairs{{"a b", "+5 x"}, {"k[]", "%zz%4"}}));
  EXPECT_EQ(url::form_urlencoded_parse("x=%FF%C3%A9"), (Pairs{{"x", "\xEF\xBF\xBD\xC3\xA9"}}));
  EXPECT_EQ(url::form_urlencoded_parse("n=a%00b"), (Pairs{{"n", std::string("a\0b", 3)}}));
}

}  // namespace

/*
 * Tests the URL parser and the form query reader through their public functions. The parser is
 * compared with a JSON table of Node's answers when the build names one, and inputs listed as
 * known differences are left out there and held to the Standard's href in a test of their own.
 * Further tests cover host mapping, host kinds, failure reasons and bytes that are not UTF-8.
 * Several of them parse the resulting href again, since a serialised URL must read back as itself.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "url/tests/idna_host_cases.h"
#include "url/url.h"

namespace {

// Where the current URL Standard has moved on from Node 20's `URL`, which the differential test
// reads, and where Node 20's international-domain processing is not UTS #46: the Standard's href
// (none: the parse fails), and why Node's answer differs.
struct KnownDifference {
  std::optional<std::string> href;
  // A view, not a copy: the reasons it points to must outlive the table, as the static constants
  // below do.
  std::string_view reason;
};

// Keys are the exact input strings. An entry takes its input out of the comparison with Node and
// puts it into the test against the Standard, so a key that differs by one character from Node's
// input excuses nothing.
const std::map<std::string, KnownDifference>& known_differences() {
  static constexpr std::string_view kCaret = "\"^\" is in the path percent-encode set now";
  static constexpr std::string_view kSpace =
      "a space just before \"?\" or \"#\" in an opaque path is written \"%20\" now, so that it survives the "
      "query or fragment being taken away";
  static constexpr std::string_view kBareAce = "the Standard keeps a bare \"xn--\" label now; Node 20 refuses it";
  static constexpr std::string_view kAsciiAce =
      "UTS #46 refuses a Punycode label that decodes to ASCII alone; Node 20 keeps it";
  static constexpr std::string_view kAceAce =
      "without CheckHyphens a label must not begin with \"xn--\" once decoded; Node 20 keeps it";
  static constexpr std::string_view kBidi =
      "CheckBidi: in a right-to-left name a label must not begin with a digit; Node 20 does not check it";
  // Built on the first call and kept until the program ends, so the returned reference stays good.
  static const std::map<std::string, KnownDifference> table = {
      // The Standard moved on.
      {"http://example.com/a^b", {"http://example.com/a%5Eb", kCaret}},
      {"quorvel://h/a^b", {"quorvel://h/a%5Eb", kCaret}},
      {"non-spec:/a^b", {"non-spec:/a%5Eb", kCaret}},
      {"file:///a^b/c", {"file:///a%5Eb/c", kCaret}},
      {"quorvel:x ?q", {"quorvel:x%20?q", kSpace}},
      {"quorvel:x #f", {"quorvel:x%20#f", kSpace}},
      {"data:text/plain,a  ?b", {"data:text/plain,a %20?b", kSpace}},
      {"https://xn--/", {"https://xn--/", kBareAce}},
      {"file://xn--/p", {"file://xn--/p", kBareAce}},
      // Node 20's international-domain processing.
      {"http://xn--zz-/", {std::nullopt, kAsciiAce}},
      {"https://xn--xn--a-ova/", {std::nullopt, kAceAce}},
      {"https://1.\u05D0/", {std::nullopt, kBidi}},
  };
  return table;
}

#ifdef QUORVEL_NODE_URL_CASES
// Every case of Node's table is read the same way here: accepted or refused alike, and the
// accepted ones with the same href, host, hostname, pathname and search.
TEST(UrlAgainstNode, EveryCaseReadsAsNodeReadsIt) {
  std::ifstream in(QUORVEL_NODE_URL_CASES);
  ASSERT_TRUE(in) << QUORVEL_NODE_URL_CASES;
  const auto table = nlohmann::json::parse(in);
  const auto& cases = table.at("cases");
  // Keeps a truncated or nearly empty table from passing because there was little to compare.
  ASSERT_GT(cases.size(), 300u);
  // Differences are collected rather than asserted one by one, so a single run reports them all
  // with their count.
  std::vector<std::string> mismatches;
  for (const auto& c : cases) {
    const std::string input = c.at("input");
    const auto parsed = url::parse(input);
    const bool ok = c.at("ok");
    // Dumped as JSON, so quotes and control characters such as tabs and newlines show as escapes
    // and the input stays on one line of the report.
    const std::string shown = nlohmann::json(input).dump();
    if (known_differences().contains(input)) continue;  // checked against the Standard below
    if (ok != parsed.has_value()) {
      mismatches.push_back(shown +
                           (ok ? " is refused here: " + parsed.error() : " is accepted here as " + parsed->href()));
      continue;
    }
    // Both sides refused the input, so there is no URL whose fields could be compared.
    if (!ok) continue;
    // Compares one field with Node's string and adds a line to the list when they differ; it does
    // not stop the case, so one input can give several lines.
    const auto check = [&](const char* field, const std::string& ours) {
      if (ours != c.at(field).get<std::string>())
        mismatches.push_back(shown + " " + field + ": node " + c.at(field).dump() + ", here " +
                             nlohmann::json(ours).dump());
    };
    check("href", parsed->href());
    check("host", parsed->host_and_port());
    // A URL without a host is compared as the empty string, the same as one whose host is empty.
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

TEST(UrlParse, KnownDifferencesFromNode20FollowTheStandard) {
  for (const auto& [input, difference] : known_differences()) {
    const auto parsed = url::parse(input);
    if (!difference.href) {
      // The message is evaluated only when the expectation fails, that is when there is a value,
      // so parsed->href() does not touch an empty result. The same holds for error() in the
      // assertions that expect success.
      EXPECT_FALSE(parsed) << input << " (" << difference.reason << "): " << parsed->href();
      continue;
    }
    ASSERT_TRUE(parsed) << input << " (" << difference.reason << "): " << parsed.error();
    EXPECT_EQ(parsed->href(), *difference.href) << input << " (" << difference.reason << ")";
    const auto again = url::parse(parsed->href());
    ASSERT_TRUE(again) << parsed->href();
    EXPECT_EQ(again->href(), parsed->href());
  }
}

// The international-domain cases of the Standard's shared data that a simple mapping misses.
TEST(UrlParse, HostsMappedAsUts46MapsThem) {
  // U+3000 and U+00A0 map to a plain space, which a domain may not hold, while U+2060 and U+FEFF
  // are dropped by the mapping. The last host is "localhost" in mathematical bold letters: it has
  // to be mapped before the file rule can recognise the name and empty the host.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"https://a\u3000b/", std::nullopt},
      {"https://a\u00A0b/", std::nullopt},
      {"https://a\u2060b/", "https://ab/"},
      {"https://\uFEFFa.b/", "https://a.b/"},
      {"file://\U0001D425\U0001D428\U0001D41C\U0001D41A\U0001D425\U0001D421\U0001D428\U0001D42C\U0001D42D/p",
       "file:///p"},
  };
  for (const auto& [input, href] : cases) {
    const auto parsed = url::parse(input);
    if (!href) {
      EXPECT_FALSE(parsed) << input << " → " << parsed->href();
      continue;
    }
    ASSERT_TRUE(parsed) << input << ": " << parsed.error();
    EXPECT_EQ(parsed->href(), *href) << input;
  }
}

TEST(UrlParse, EveryIdnaHostOfTheTable) {
  for (const auto& c : url::test_cases::idna_host_cases()) {
    const std::string input = "https://" + c.host + "/f.zip";
    const auto parsed = url::parse(input);
    if (!c.ascii) {
      // Asserted rather than expected, because error() on the next line may only be read from a
      // failed parse.
      ASSERT_FALSE(parsed) << c.what << ": " << input << " → " << parsed->href();
      EXPECT_EQ(parsed.error(), c.failure) << c.what;
      continue;
    }
    ASSERT_TRUE(parsed) << c.what << ": " << input << ": " << parsed.error();
    ASSERT_TRUE(parsed->host()) << c.what;
    EXPECT_EQ(parsed->host()->text, *c.ascii) << c.what;
    EXPECT_EQ(parsed->host()->kind, c.kind) << c.what;
    EXPECT_EQ(parsed->href(), "https://" + *c.ascii + "/f.zip") << c.what;
    // The ASCII form is its own ASCII form, and other special schemes read the host alike.
    const auto again = url::parse(parsed->href());
    ASSERT_TRUE(again) << c.what << ": " << again.error();
    EXPECT_EQ(again->host()->text, *c.ascii) << c.what;
    // Port 81 is not the default of "ws", which is 80, so it has to stay in host_and_port().
    const auto ws = url::parse("ws://" + c.host + ":81/");
    ASSERT_TRUE(ws) << c.what;
    EXPECT_EQ(ws->host_and_port(), *c.ascii + ":81") << c.what;
  }
}

// A non-special URL's host is opaque: no international-domain processing, whatever it holds.
TEST(UrlParse, OpaqueHostsAreNotMapped) {
  // Capitals stay, and the non-ASCII characters are written as their UTF-8 bytes: U+3002 as E3 80
  // 82 and U+00AD as C2 AD.
  const auto parsed = url::parse("quorvel://DL\u3002Example\u00AD/");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->host()->kind, url::HostKind::Opaque);
  EXPECT_EQ(parsed->host()->text, "DL%E3%80%82Example%C2%AD");
}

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
  // In "0x7f.1" the first part is 127 and the last part fills the remaining three bytes, giving
  // 127.0.0.1. In the IPv6 case 1.2 becomes 0x0102 and 3.4 becomes 0x0304, written without leading
  // zeros as "102:304". The final case has a host that is present but empty, unlike the hostless
  // inputs further down.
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
  // None of these has a slash right after the scheme's colon, so the rest is an opaque path. The
  // Windows path is read with "c" as its scheme.
  for (const char* hostless : {"quorvel:itemImport?x", "c:\\Items\\a.zip", "mailto:a@b"}) {
    const auto parsed = url::parse(hostless);
    ASSERT_TRUE(parsed) << hostless;
    EXPECT_FALSE(parsed->host()) << hostless;
  }
}

TEST(UrlParse, BytesThatAreNotUtf8AreReadAsReplacementCharacters) {
  // The literal is split because "b" is a hex digit and would otherwise be taken into the "\xFF"
  // escape.
  const auto parsed = url::parse(
      "http://h/a\xFF"
      "b?\xC3");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->href(), "http://h/a%EF%BF%BDb?%EF%BF%BD");
  // In a special host the replacement character is a disallowed code point, so the parse fails
  // instead of escaping it.
  EXPECT_EQ(url::parse("http://h\xFF/").error(), url::reason::kIdnaError);
}

TEST(FormUrlencoded, PairsAsTheStandardReadsThem) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(url::form_urlencoded_parse(""), Pairs{});
  // Empty pieces between "&" give no pair, a piece that starts with "=" has an empty name, and
  // only the first "=" splits, so "c=d=e" has the value "d=e".
  EXPECT_EQ(url::form_urlencoded_parse("&&a&=b&c=d=e&"), (Pairs{{"a", ""}, {"", "b"}, {"c", "d=e"}}));
  EXPECT_EQ(url::form_urlencoded_parse("a+b=%2B5+x&k%5B%5D=%zz%4"), (Pairs{{"a b", "+5 x"}, {"k[]", "%zz%4"}}));
  EXPECT_EQ(url::form_urlencoded_parse("x=%FF%C3%A9"), (Pairs{{"x", "\xEF\xBF\xBD\xC3\xA9"}}));
  // The length is given because a plain literal would end at the zero byte.
  EXPECT_EQ(url::form_urlencoded_parse("n=a%00b"), (Pairs{{"n", std::string("a\0b", 3)}}));
}

}  // namespace

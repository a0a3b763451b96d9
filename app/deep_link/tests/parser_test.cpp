/*
 * Checks the path from command-line arguments to import requests, together with the log lines
 * written on the way. Most tests build a link, pass it through the parse helper and compare both
 * the returned requests and the captured records. The log capture is shared between cases, so it
 * has to be emptied with take() before a case whose records are compared. Later tests cover the
 * masking of values, the limit on unknown-key warnings and the download-host check for
 * international hosts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/deep_link/parser.h"
#include "testing/capture_logger.h"
#include "url/tests/idna_host_cases.h"

namespace {

using app::deep_link::DownloadItem;
using app::deep_link::ItemImportRequest;
using app::deep_link::parse_deep_links;
using testing_support::CapturedRecord;
using Level = logging::Level;

constexpr std::string_view kHost = "dl.example";
// Dropped links are expected under this log target; unknown keys and the debug lines of a link
// that was read come under kDefinitions.
const std::string kParser = "quorvel_client_lib::deep_link::parser";
const std::string kDefinitions = "quorvel_client_lib::deep_link::definitions";
// Already in normalized form and on kHost, so it is expected back unchanged in the requests.
const std::string kDl = "https://dl.example/f/1.zip";

// The parser skips the first argument as the program path. Without the inserted entry the first
// link of a test would be skipped instead.
std::vector<ItemImportRequest> parse(std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/bin/quorvel");
  return parse_deep_links(args, kHost);
}

// Drops the debug lines that a successful link writes, so that a case can expect an empty list
// when nothing went wrong.
std::vector<CapturedRecord> warnings(std::vector<CapturedRecord> records) {
  std::erase_if(records, [](const CapturedRecord& r) { return r.level != Level::Warn; });
  return records;
}

// What one link gives: the request, or the one warning that it was dropped with (none when it is
// dropped silently).
struct LinkCase {
  std::string link;
  std::optional<ItemImportRequest> request;
  // When a request is set and this is empty, the link has to be read without any warning.
  std::optional<CapturedRecord> warning;
};

CapturedRecord parser_warning(std::string text) { return {Level::Warn, kParser, std::move(text)}; }
// The prefix belongs to errors found after the link's host was recognized. An unknown domain or an
// argument that is no URL is logged without it, so those rows use parser_warning directly.
CapturedRecord link_error(std::string text) {
  return parser_warning("Failed to parse item import deep link: " + std::move(text));
}
ItemImportRequest request(int64_t item, int64_t variation, std::optional<int64_t> order, std::vector<DownloadItem> d) {
  return {item, variation, order, std::move(d)};
}

TEST(ParseDeepLinks, EachLinkAsTheTableReadsIt) {
  // The download URL can stand here unencoded because it holds no "&", "#", "+" or "%" that would
  // split or change the value.
  const std::string q = "?item_id=5&variation_id=7&dlurl=" + kDl;
  const std::vector<DownloadItem> one = {{std::nullopt, kDl}};
  // In the ID rows, a raw "+" decodes to a space and fails, while "%2B5" is read as 5. The last of
  // repeated keys wins, but each value must parse, so "1" then "x" fails in either order. An empty
  // order ID counts as absent; an empty item ID is an error. In the download rows, checking stops
  // at the first bad URL, and the port is not part of the host check. dlurl, dlurls and dlurls[]
  // add to one list in link order, and a file name is kept with a single download but dropped when
  // there are three.
  const std::vector<LinkCase> cases = {
      {"hello", std::nullopt, parser_warning("Failed to parse URL: relative URL without a base")},
      {"C:\\Items\\a.zip", std::nullopt, std::nullopt},
      {"quorvel://itemImport" + q, request(5, 7, std::nullopt, one), std::nullopt},
      {"quorvel://item-import/" + q, request(5, 7, std::nullopt, one), std::nullopt},
      {"quorvel://itemimport" + q, std::nullopt, parser_warning("Unknown domain: itemimport")},
      {"quorvel://ItemImport" + q, std::nullopt, parser_warning("Unknown domain: ItemImport")},
      {"quorvel:itemImport" + q, std::nullopt, std::nullopt},
      {"quorvel://[::1]" + q, std::nullopt, std::nullopt},
      {"quorvel://" + q, std::nullopt, std::nullopt},
      {"quorvel://1.2.3.4" + q, std::nullopt, parser_warning("Unknown domain: 1.2.3.4")},
      {"https://Item-Import/" + q, request(5, 7, std::nullopt, one), std::nullopt},
      {"https://itemImport/" + q, std::nullopt, parser_warning("Unknown domain: itemimport")},
      {"http://1.2.3.4/" + q, std::nullopt, std::nullopt},
      {"quorvel://itemImport?ITEM_ID=5&Variation_ID=7&DLURL=" + kDl, request(5, 7, std::nullopt, one), std::nullopt},
      {"quorvel://itemImport?item_id=%2B5&variation_id=-7&order_id=007&dlurl=" + kDl, request(5, -7, 7, one),
       std::nullopt},
      {"quorvel://itemImport?item_id=1&item_id=2&variation_id=7&dlurl=" + kDl, request(2, 7, std::nullopt, one),
       std::nullopt},
      {"quorvel://itemImport?item_id=5&variation_id=7&order_id=&dlurl=" + kDl + "&foo=",
       request(5, 7, std::nullopt, one), std::nullopt},
      {"quorvel://itemImport?item_id=+5&variation_id=7&dlurl=" + kDl, std::nullopt,
       link_error("Failed to parse item ID: invalid digit found in string")},
      {"quorvel://itemImport?item_id=-&variation_id=7&dlurl=" + kDl, std::nullopt,
       link_error("Failed to parse item ID: invalid digit found in string")},
      {"quorvel://itemImport?item_id=9223372036854775808&variation_id=7&dlurl=" + kDl, std::nullopt,
       link_error("Failed to parse item ID: number too large to fit in target type")},
      {"quorvel://itemImport?item_id=1&variation_id=-9223372036854775809&dlurl=" + kDl, std::nullopt,
       link_error("Failed to parse variation ID: number too small to fit in target type")},
      {"quorvel://itemImport?item_id=-9223372036854775808&variation_id=9223372036854775807&dlurl=" + kDl,
       request(INT64_MIN, INT64_MAX, std::nullopt, one), std::nullopt},
      {"quorvel://itemImport?item_id=1&item_id=x&variation_id=7&dlurl=" + kDl, std::nullopt,
       link_error("Failed to parse item ID: invalid digit found in string")},
      {"quorvel://itemImport?item_id=x&item_id=1&variation_id=7&dlurl=" + kDl, std::nullopt,
       link_error("Failed to parse item ID: invalid digit found in string")},
      {"quorvel://itemImport?item_id=1&variation_id=7&order_id=abc&dlurl=" + kDl, std::nullopt,
       link_error("Failed to parse order ID: invalid digit found in string")},
      {"quorvel://itemImport?item_id=&variation_id=7&dlurl=" + kDl, std::nullopt,
       link_error("Item ID is not specified")},
      {"quorvel://itemImport", std::nullopt, link_error("Item ID is not specified")},
      {"quorvel://itemImport?item_id=1&dlurl=" + kDl, std::nullopt, link_error("Variation ID is not specified")},
      {"quorvel://itemImport?item_id=1&variation_id=2", std::nullopt, link_error("Download URL is not specified")},
      {"quorvel://itemImport?item_id=1&variation_id=2&dlurl=/files/1", std::nullopt,
       link_error("Failed to parse download URL: relative URL without a base")},
      {"quorvel://itemImport?item_id=1&variation_id=2&dlurl=https://other.example/x", std::nullopt,
       link_error("Download URL is not a valid ZINDO download URL: https://other.example/x")},
      {"quorvel://itemImport?item_id=1&variation_id=2&dlurl=https://127.0.0.1/x", std::nullopt,
       link_error("Download URL is not a valid ZINDO download URL: https://127.0.0.1/x")},
      {"quorvel://itemImport?item_id=1&variation_id=2&dlurl=https://DL.Example/x&dlurl=https://bad/x&dlurl=::",
       std::nullopt, link_error("Download URL is not a valid ZINDO download URL: https://bad/x")},
      {"quorvel://itemImport?item_id=1&variation_id=2&dlurl=http://DL.EXAMPLE:81/a/b?c",
       request(1, 2, std::nullopt, {{std::nullopt, "http://dl.example:81/a/b?c"}}), std::nullopt},
      {"quorvel://itemImport?item_id=1&variation_id=2&dlurl=" + kDl +
           "&downloadable_filename=a.zip&downloadable_filename=x.zip",
       request(1, 2, std::nullopt, {{"x.zip", kDl}}), std::nullopt},
      {"quorvel://itemImport?item_id=1&variation_id=2&dlurl=https://dl.example/A&dlurls=https://dl.example/B"
       "&dlurls%5B%5D=https://dl.example/C&downloadable_filename=x.zip",
       request(1, 2, std::nullopt,
               {{std::nullopt, "https://dl.example/A"},
                {std::nullopt, "https://dl.example/B"},
                {std::nullopt, "https://dl.example/C"}}),
       std::nullopt},
  };
  auto& logs = testing_support::capture_logs();
  for (const auto& c : cases) {
    // Discards what was logged earlier, so the records read below belong to this link alone.
    logs.take();
    const auto got = parse({c.link});
    if (c.request) {
      // Has to stop the test on failure, because the next line indexes the first element.
      ASSERT_EQ(got.size(), 1u) << c.link;
      EXPECT_EQ(got[0], *c.request) << c.link;
    } else {
      EXPECT_TRUE(got.empty()) << c.link;
    }
    const auto seen = warnings(logs.take());
    // Turns the optional into a list of zero or one records, so that an extra warning fails the
    // comparison as well as a missing one.
    const auto expected = c.warning ? std::vector{*c.warning} : std::vector<CapturedRecord>{};
    EXPECT_EQ(seen, expected) << c.link;
  }
}

// A download URL that another URL reader would send to another host is checked and handed on in
// the form that was checked; and only web URLs are downloads.
TEST(ParseDeepLinks, TheCheckedFormOfADownloadUrlIsTheOneHandedOn) {
  // "%5C" decodes to a backslash, which the URL parser treats as a slash in https URLs. The host
  // therefore ends at dl.example and "@evil.example/x" becomes path. A reader that left the
  // backslash in place could take the part before "@" as user info and connect to evil.example;
  // the normalized text leaves no room for that.
  const auto got = parse({"quorvel://itemImport?item_id=1&variation_id=2&dlurl=https://dl.example%5C@evil.example/x"});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].downloads[0].url, "https://dl.example/@evil.example/x");
  // Each of these has the right host, so the scheme alone causes the rejection.
  for (const std::string bad :
       {"ftp://dl.example/x", "file://dl.example/x", "ws://dl.example/x", "quorvel://dl.example/x"}) {
    auto& logs = testing_support::capture_logs();
    EXPECT_TRUE(parse({"quorvel://itemImport?item_id=1&variation_id=2&dlurl=" + bad}).empty()) << bad;
    EXPECT_EQ(warnings(logs.take()), std::vector{link_error("Download URL is not a valid ZINDO download URL: " + bad)})
        << bad;
  }
}

TEST(ParseDeepLinks, OneBadLinkNeverStopsTheOthers) {
  auto& logs = testing_support::capture_logs();
  // An empty argument list and a lone program path are both normal starts: no requests and no log
  // lines.
  EXPECT_TRUE(parse_deep_links({}, kHost).empty());
  EXPECT_TRUE(parse_deep_links({"/usr/bin/quorvel"}, kHost).empty());
  EXPECT_TRUE(logs.take().empty());
  // The middle link is dropped with its own warning, and the requests on either side keep their
  // order.
  const auto got =
      parse({"quorvel://itemImport?item_id=1&variation_id=2&dlurl=" + kDl, "quorvel://itemImport?item_id=x",
             "quorvel://item-import?item_id=3&variation_id=4&dlurl=" + kDl});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].item_id, 1);
  EXPECT_EQ(got[1].item_id, 3);
  EXPECT_EQ(warnings(logs.take()), std::vector{link_error("Failed to parse item ID: invalid digit found in string")});
}

// The lines quote the link and its download URL with every value masked: a download URL's signed
// token never reaches the log.
TEST(ParseDeepLinks, UnknownKeysAndTheDebugLines) {
  auto& logs = testing_support::capture_logs();
  // The token stays inside the dlurl value because only "&" ends a pair. The "%22" puts a quote
  // into the file name, to show that the debug line escapes it.
  const std::string link = "quorvel://itemImport?Foo=b%20r&item_id=5&order_id=9&variation_id=7&dlurl=" + kDl +
                           "?token=SECRET&downloadable_filename=a%22b.zip";
  const auto got = parse({link});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].downloads[0].url, kDl + "?token=SECRET");  // the transfer gets all of it
  // Compared without the warnings filter, so the order counts too: the unknown key is reported
  // first, then the values in a fixed order, although order_id comes before variation_id in the
  // link.
  const std::vector<CapturedRecord> expected = {
      {Level::Warn, kDefinitions,
       "Unknown key: Foo in deep link URL: quorvel://itemImport?Foo=***&item_id=***&order_id=***&variation_id=***"
       "&dlurl=***&downloadable_filename=***"},
      {Level::Debug, kDefinitions, "Item ID: 5"},
      {Level::Debug, kDefinitions, "Order ID: Some(9)"},
      {Level::Debug, kDefinitions, "Variation ID: 7"},
      {Level::Debug, kDefinitions,
       "Download items: [DownloadItem { filename: Some(\"a\\\"b.zip\"), url: \"https://dl.example/f/1.zip?token=***\" "
       "}]"},
  };
  EXPECT_EQ(logs.take(), expected);
  // A link that fails writes no debug line.
  parse({"quorvel://itemImport?item_id=5&variation_id=7"});
  EXPECT_EQ(logs.take(), std::vector{link_error("Download URL is not specified")});
}

// However many unknown keys a link carries, it names the first five and counts the rest in one
// line, also when a later pair makes the link fail; each link counts its own.
TEST(ParseDeepLinks, UnknownKeysBeyondTheFirstFewAreCountedInOneLine) {
  auto& logs = testing_support::capture_logs();
  const std::string base = "quorvel://itemImport?item_id=5&variation_id=7&dlurl=" + kDl;
  // For n = 2 this gives "&k0=v&k1=v"; masked(2) gives the same keys as the log shows them,
  // "&k0=***&k1=***".
  auto unknown = [](int n) {
    std::string keys;
    for (int i = 0; i < n; ++i) keys += "&k" + std::to_string(i) + "=v";
    return keys;
  };
  auto masked = [](int n) {
    std::string keys;
    for (int i = 0; i < n; ++i) keys += "&k" + std::to_string(i) + "=***";
    return keys;
  };
  const std::string shown = "quorvel://itemImport?item_id=***&variation_id=***&dlurl=***";
  // Each warning quotes the whole link, so the expected text depends on the total number of keys n
  // as well as on the key it names.
  auto named = [&](int key, int n) {
    return CapturedRecord{Level::Warn, kDefinitions,
                          "Unknown key: k" + std::to_string(key) + " in deep link URL: " + shown + masked(n)};
  };
  auto counted = [&](int more, int n) {
    return CapturedRecord{Level::Warn, kDefinitions,
                          std::to_string(more) + " more unknown keys in deep link URL: " + shown + masked(n)};
  };
  struct Case {
    int keys;
    std::string tail;  // after the unknown keys
    std::vector<CapturedRecord> expected;
  };
  // Five keys are all named with no count line, and a sixth adds "1 more". In the last row
  // order_id=x ends the reading before k99 is reached, so the count is 7 - 5 = 2 and not 3, and it
  // is logged ahead of the error.
  const std::vector<Case> cases = {
      {5, "", {named(0, 5), named(1, 5), named(2, 5), named(3, 5), named(4, 5)}},
      {6, "", {named(0, 6), named(1, 6), named(2, 6), named(3, 6), named(4, 6), counted(1, 6)}},
      {7,
       "&order_id=x&k99=v",
       {named(0, 7), named(1, 7), named(2, 7), named(3, 7), named(4, 7), counted(2, 7),
        link_error("Failed to parse order ID: invalid digit found in string")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    logs.take();
    const std::string link = base + unknown(c.keys) + c.tail;
    parse({link});
    // A copy, since the table is const and the quoted tail still has to be appended. The link
    // error has the other target and stays as it is.
    std::vector<CapturedRecord> expected = c.expected;
    // The failing case quotes its whole link, tail included.
    if (!c.tail.empty())
      for (auto& r : expected)
        if (r.target == kDefinitions) r.message += "&order_id=***&k99=***";
    EXPECT_EQ(warnings(logs.take()), expected);
  }

  // Thirty-two thousand keys in one link, then a valid link: six lines, and the second is read.
  logs.take();
  // Five keys are named, which leaves 32000 - 5 = 31995 for the count line. The second link has no
  // unknown keys and adds no warning.
  const auto got = parse({base + unknown(32000), base});
  EXPECT_EQ(got.size(), 2u);
  const auto seen = warnings(logs.take());
  ASSERT_EQ(seen.size(), 6u);
  // Only the start is compared, and only 200 characters are printed on failure, because the
  // message quotes all 32000 keys.
  EXPECT_TRUE(seen[5].message.starts_with("31995 more unknown keys in deep link URL: " + shown + "&k0=***"))
      << seen[5].message.substr(0, 200);
}

// `text` as a query value: every byte but letters, digits and "-._~:/" percent-encoded.
std::string query_value(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    // Bytes above 0x7F are negative where char is signed, and shifting them would give an index
    // outside kHex. As unsigned, 0xC3 gives "%C3".
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        std::string_view("-._~:/").find(ch) != std::string_view::npos) {
      out.push_back(ch);
      continue;
    }
    out += {'%', kHex[c >> 4], kHex[c & 0xF]};
  }
  return out;
}

// Each host of the international-domain table in a download URL: it passes the download-host check
// exactly when its ASCII form is the download host (the marketplace's, and the row's own), an
// address never does, and the URL is handed on with the host in its ASCII form.
TEST(ParseDeepLinks, TheDownloadHostCheckOfEachInternationalHost) {
  auto& logs = testing_support::capture_logs();
  for (const auto& c : url::test_cases::idna_host_cases()) {
    const std::string dl = "https://" + c.host + "/f.zip";
    // Encoding keeps characters such as "%" or "#" in the host from being read as part of the
    // outer link, so the download URL arrives exactly as written in dl.
    const std::string link = "quorvel://itemImport?item_id=1&variation_id=2&dlurl=" + query_value(dl);
    std::vector<std::string> download_hosts = {std::string(kHost)};
    // The second run uses the row's own ASCII form, where a domain has to pass. It is skipped when
    // that form is kHost, which is already in the list, and when the host has no ASCII form.
    if (c.ascii && *c.ascii != kHost) download_hosts.push_back(*c.ascii);
    for (const std::string& download_host : download_hosts) {
      logs.take();
      const auto got = parse_deep_links({"/usr/bin/quorvel", link}, download_host);
      const auto seen = warnings(logs.take());
      const std::string where = std::string(c.what) + " with download host " + download_host;
      // Such a host already fails when the URL is parsed, so the row's own failure text is
      // expected and not the host-check message.
      if (!c.ascii) {
        EXPECT_TRUE(got.empty()) << where;
        EXPECT_EQ(seen, std::vector{link_error("Failed to parse download URL: " + std::string(c.failure))}) << where;
      } else if (c.kind == url::HostKind::Domain && *c.ascii == download_host) {
        ASSERT_EQ(got.size(), 1u) << where << ": " << (seen.empty() ? "" : seen[0].message);
        // The request carries the ASCII form of the host, not the spelling used in the link.
        EXPECT_EQ(got[0].downloads, (std::vector<DownloadItem>{{std::nullopt, "https://" + *c.ascii + "/f.zip"}}))
            << where;
        EXPECT_TRUE(seen.empty()) << where;
      } else {
        EXPECT_TRUE(got.empty()) << where;
        // The rejection, in contrast, quotes the download URL as the link gave it, before any
        // conversion of the host.
        EXPECT_EQ(seen, std::vector{link_error("Download URL is not a valid ZINDO download URL: " + dl)}) << where;
      }
    }
  }
}

}  // namespace

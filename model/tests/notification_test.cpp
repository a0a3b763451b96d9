// The stored-text reader of notification contents.
#include <gtest/gtest.h>

#include "model/notification.h"

namespace {

using model::notification::DownloadFailedDetails;
using model::notification::NotificationContent;
using model::notification::parse_notification_content;
using model::notification::serialize_notification_content;

// Writes a value out, reads it back and compares the two, so an escape that only one side handles
// shows up as a difference. Both sides could still share the same mistake, which is why the tests
// below use fixed texts.
TEST(NotificationContentText, RoundTripsEveryVariant) {
  // The values sit at the edges: an empty string, an empty list, both ends of the 64-bit range,
  // and text with quotes, backslashes, control characters and multi-byte characters, including one
  // outside the basic plane. A new variant needs an entry here, since nothing else makes this list
  // complete.
  const NotificationContent contents[] = {
      NotificationContent::raw(""),
      NotificationContent::raw("quote \" backslash \\ tab \t nl \n ctl \x01 日本語 😀"),
      NotificationContent::external_link("https://example.com/a?b=\"c\"&d=\\e"),
      NotificationContent::latest_downloadable_available(-48213, {}),
      NotificationContent::latest_downloadable_available(INT64_MAX, {"model_v2.zip", "説明書.txt", ""}),
      NotificationContent::download_failed(INT64_MIN, DownloadFailedDetails{"a \"b\".zip", "timed out\r\n"}),
  };
  for (const auto& c : contents) {
    const std::string text = serialize_notification_content(c);
    auto back = parse_notification_content(text);
    // An ASSERT leaves the test at the first failure, so the dereference below runs only on a
    // parsed value. The streamed text is evaluated only when the check fails, so error() is read
    // only from a failed result.
    ASSERT_TRUE(back.has_value()) << text << ": " << back.error();
    EXPECT_EQ(*back, c) << text;
  }
}

// Each text differs in form from its neighbours yet must give the expected value: keys in either
// order, unknown keys skipped, arrays in place of objects, extra whitespace and escaped
// characters.
TEST(NotificationContentText, AcceptsMoreThanItWrites) {
  struct Case {
    std::string_view text;
    NotificationContent expected;
  };
  // Shared by many cases below, because the point is that different spellings lead to one equal
  // value.
  const auto hello = NotificationContent::raw("Hello");
  const auto failed = NotificationContent::download_failed(7, {"a.zip", "timed out"});
  const Case cases[] = {
      {R"({"data":"Hello","type":"raw"})", hello},
      {R"({"type":"raw","data":"Hello","extra":1})", hello},
      {R"({"x":[1,2],"type":"raw","data":"Hello"})", hello},
      {R"({"x":{"y":[true,false,null,-1.5e3,"s"]},"data":"Hello","z":0,"type":"raw","w":{}})", hello},
      {R"(["raw","Hello"])", hello},
      {" \n\t{\"type\" : \"raw\" ,\r\n \"data\" : \"Hello\" }\n ", hello},
      {R"({"type":"r\u0061w","data":"\u0048ello"})", hello},
      {R"({"type":"raw","data":"\ud83d\ude00\/"})", NotificationContent::raw("😀/")},
      {R"({"type":"downloadFailed","data":[7,["a.zip","timed out"]]})", failed},
      {R"({"type":"downloadFailed","data":[7,{"error":"timed out","filename":"a.zip"}]})", failed},
      {R"({"type":"downloadFailed","data":[7,{"x":1,"filename":"a.zip","error":"timed out","y":[]}]})", failed},
      {R"({"data":[7,{"error":"timed out","filename":"a.zip"}],"type":"downloadFailed"})", failed},
      {R"({"data":[7,["a.zip","timed out"]],"type":"downloadFailed"})", failed},
      {R"(["downloadFailed",[7,["a.zip","timed out"]]])", failed},
      {R"({"type":"latestDownloadableAvailable","data":[-9223372036854775808,[]]})",
       NotificationContent::latest_downloadable_available(INT64_MIN, {})},
      {R"({"data":[9223372036854775807,["a","b"]],"type":"latestDownloadableAvailable"})",
       NotificationContent::latest_downloadable_available(INT64_MAX, {"a", "b"})},
  };
  for (const auto& c : cases) {
    auto r = parse_notification_content(c.text);
    ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error();
    EXPECT_EQ(*r, c.expected) << c.text;
  }
}

// Compares the complete message, position included, so a change in how far the reader has advanced
// when it gives up also fails here.
TEST(NotificationContentText, StructuralFailuresWithPositions) {
  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  const Case cases[] = {
      {R"({"type":"raw"})", "missing field `data` at line 1 column 14"},
      {R"({"data":"Hello"})", "missing field `type` at line 1 column 16"},
      {R"({})", "missing field `type` at line 1 column 2"},
      {R"({"type":"raw","type":"raw","data":"x"})", "duplicate field `type` at line 1 column 20"},
      {R"(["raw"])", "invalid length 1, expected adjacently tagged enum NotificationContent at line 1 column 7"},
      {R"([])", "invalid length 0, expected adjacently tagged enum NotificationContent at line 1 column 2"},
      {R"(["raw","Hello","x"])", "trailing characters at line 1 column 16"},
      {R"({"type":"Raw","data":"x"})",
       "unknown variant `Raw`, expected one of `raw`, `externalLink`, `latestDownloadableAvailable`, "
       "`downloadFailed` at line 1 column 13"},
      {R"({"type":"latestDownloadableAvailable","data":[7]})",
       "invalid length 1, expected tuple variant NotificationContent::LatestDownloadableAvailable with 2 elements "
       "at line 1 column 48"},
      {R"({"type":"raw","data":"Hello"} x)", "trailing characters at line 1 column 31"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"5", "invalid type: integer `5`, expected adjacently tagged enum NotificationContent at line 1 column 1"},
      {R"("raw")",
       R"(invalid type: string "raw", expected adjacently tagged enum NotificationContent at line 1 column 5)"},
      {R"({"type":"raw" "data":"x"})", "expected `,` or `}` at line 1 column 15"},
      {R"({"type" "raw"})", "expected `:` at line 1 column 9"},
      {R"({"type":"raw","data":"unterminated)", "EOF while parsing a string at line 1 column 34"},
      {R"({"type":"raw","data":"a")", "EOF while parsing an object at line 1 column 24"},
      {"{\n  \"type\": \"raw\"\n}", "missing field `data` at line 3 column 1"},
      {"{\"type\":\"raw\",\"data\":\"a\tb\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 24"},
  };
  for (const auto& c : cases) {
    auto r = parse_notification_content(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error(), c.expected) << c.text;
  }
}

// A payload that follows `type` is read as its variant at once, while one that comes first is held
// until the variant is known. The two routes word some mistakes differently: a third element in
// `[7,[],1]` gives "trailing characters" in the first case and "invalid length 3" in the second.
// Cases that look repeated with the keys swapped therefore cover different paths.
TEST(NotificationContentText, PayloadFailures) {
  struct Case {
    std::string_view text;
    std::string_view message;  // before " at line "
  };
  // The kind of number decides the message. 9223372036854775808 is one above the i64 maximum but
  // still fits 64 unsigned bits, so it is an integer of invalid value; 99999999999999999999 does
  // not fit and is reported as the floating point number 1e20. `-0` also counts as floating point.
  // Values under unknown keys are discarded but must still be well formed, as the cases with `x`
  // show.
  const Case cases[] = {
      {R"({"type":"raw","data":5})", "invalid type: integer `5`, expected a string"},
      {R"({"data":5,"type":"raw"})", "invalid type: integer `5`, expected a string"},
      {R"({"type":"externalLink","data":null})", "invalid type: null, expected a string"},
      {R"({"type":5})", "invalid type: integer `5`, expected variant identifier"},
      {R"([1,"x"])", "invalid type: integer `1`, expected variant identifier"},
      {R"({"type":"raw","data":"x","data":1})", "duplicate field `data`"},
      {R"({"type":"raw","data":"x","type":1})", "duplicate field `type`"},
      {R"({"data":1,"data":2})", "duplicate field `data`"},
      // The held payload is read before the rest of the object is looked at.
      {R"({"data":1,"type":"raw","type":"raw"})", "invalid type: integer `1`, expected a string"},
      {R"({"type":"latestDownloadableAvailable","data":7})",
       "invalid type: integer `7`, expected tuple variant NotificationContent::LatestDownloadableAvailable"},
      {R"({"type":"latestDownloadableAvailable","data":[]})",
       "invalid length 0, expected tuple variant NotificationContent::LatestDownloadableAvailable with 2 elements"},
      {R"({"type":"latestDownloadableAvailable","data":[9223372036854775808,[]]})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"type":"latestDownloadableAvailable","data":[99999999999999999999,[]]})",
       "invalid type: floating point `1e20`, expected i64"},
      {R"({"type":"latestDownloadableAvailable","data":[1.5,[]]})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"type":"latestDownloadableAvailable","data":[-0,[]]})", "invalid type: floating point `-0.0`, expected i64"},
      {R"({"type":"latestDownloadableAvailable","data":["7",[]]})", R"(invalid type: string "7", expected i64)"},
      {R"({"type":"latestDownloadableAvailable","data":[7,"x"]})", R"(invalid type: string "x", expected a sequence)"},
      {R"({"type":"latestDownloadableAvailable","data":[7,[1]]})", "invalid type: integer `1`, expected a string"},
      {R"({"type":"latestDownloadableAvailable","data":[7,[],1]})", "trailing characters"},
      {R"({"data":[7,[],1],"type":"latestDownloadableAvailable"})",
       "invalid length 3, expected 2 elements in sequence"},
      {R"({"data":[9223372036854775808,[]],"type":"latestDownloadableAvailable"})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"data":[7],"type":"downloadFailed"})",
       "invalid length 1, expected tuple variant NotificationContent::DownloadFailed with 2 elements"},
      {R"({"type":"downloadFailed","data":{}})",
       "invalid type: map, expected tuple variant NotificationContent::DownloadFailed"},
      {R"({"type":"downloadFailed","data":[7,"x"]})",
       R"(invalid type: string "x", expected struct DownloadFailedDetails)"},
      {R"({"type":"downloadFailed","data":[7,{"error":"e"}]})", "missing field `filename`"},
      {R"({"type":"downloadFailed","data":[7,{}]})", "missing field `filename`"},
      {R"({"type":"downloadFailed","data":[7,{"filename":"a"}]})", "missing field `error`"},
      {R"({"type":"downloadFailed","data":[7,{"filename":"a","filename":"b","error":"e"}]})",
       "duplicate field `filename`"},
      {R"({"data":[7,{"error":"e","error":"f","filename":"a"}],"type":"downloadFailed"})", "duplicate field `error`"},
      {R"({"type":"downloadFailed","data":[7,["a"]]})",
       "invalid length 1, expected struct DownloadFailedDetails with 2 elements"},
      {R"({"data":[7,["a"]],"type":"downloadFailed"})",
       "invalid length 1, expected struct DownloadFailedDetails with 2 elements"},
      {R"({"data":[7,["a","b","c"]],"type":"downloadFailed"})", "invalid length 3, expected 2 elements in sequence"},
      {R"({"type":"downloadFailed","data":[7,{"filename":1,"error":"e"}]})",
       "invalid type: integer `1`, expected a string"},
      {R"({"type":"raw","data":"\ud83d"})", "unexpected end of hex escape"},
      {R"({"type":"raw","data":"\ude00"})", "lone leading surrogate in hex escape"},
      {R"({"type":"raw","data":"\x"})", "invalid escape"},
      {R"({"type":"raw","data":"\u12"})", "invalid escape"},
      {"{\"type\":\"raw\",\"data\":\"\xff\"}", "invalid unicode code point"},
      {R"({"type":"raw","data":01})", "invalid number"},
      {R"({"type":"raw","data":1.})", "invalid number"},
      {R"({"type":"raw","data":1e})", "invalid number"},
      {R"({"x":1e999,"type":"raw","data":"a"})", "number out of range"},
      {R"({"x":tru,"type":"raw","data":"a"})", "expected ident"},
      {R"({"x":[1,],"type":"raw","data":"a"})", "expected value"},
      {R"({"x":[1 2],"type":"raw","data":"a"})", "expected `,` or `]`"},
      {R"({"x":{"a" 1},"type":"raw","data":"a"})", "expected `:`"},
      {R"({"x":{1:1},"type":"raw","data":"a"})", "key must be a string"},
      {R"({"type":"raw","data":"a",})", "trailing comma"},
      {R"({"data":[1,],"type":"raw"})", "trailing comma"},
  };
  for (const auto& c : cases) {
    auto r = parse_notification_content(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    // Without " at line " in the message, find returns npos and substr yields the whole text, so
    // this comparison would pass for an error that lacks a position. The next check closes that
    // gap.
    EXPECT_EQ(r.error().substr(0, r.error().find(" at line ")), c.message) << c.text << " -> " << r.error();
    EXPECT_NE(r.error().find(" at line "), std::string::npos) << r.error();
  }
}

// Input nested 100000 levels deep has to end in an error, not in exhausted stack space. The key
// `x` sends the brackets through the skipping of unknown values, and `data` without a preceding
// `type` through the held payload, so both paths must keep the limit.
TEST(NotificationContentText, DeepNestingFailsCleanly) {
  for (std::string_view where : {"x", "data"}) {
    std::string text = "{\"" + std::string(where) + "\":";
    // The brackets are left unclosed on purpose: the limit has to be met on the way down, before
    // the reader gets to the mismatched brace.
    text += std::string(100000, '[');
    text += "}";
    auto r = parse_notification_content(text);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().substr(0, r.error().find(" at line ")), "recursion limit exceeded") << where;
  }
  // 126 levels inside the object still read.
  std::string ok = R"({"x":)" + std::string(126, '[') + std::string(126, ']') + R"(,"type":"raw","data":"a"})";
  // Counting the surrounding object, this text is 127 levels deep. The fields after the array must
  // still be read, so depth has to be given back as the brackets close.
  EXPECT_TRUE(parse_notification_content(ok).has_value());
}

}  // namespace

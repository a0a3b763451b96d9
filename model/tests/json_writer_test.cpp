/*
 * Checks the exact text the JSON writer produces for strings and numbers, the quoting of debug
 * text, and the UTF-8 validator. Most tests walk a table of inputs and expected outputs. The
 * string tests go through json_string, which runs both ways of writing a string and requires them
 * to agree.
 */
#include "model/json/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>

#include "model/debug.h"

namespace {

using model::json::append_double;
using model::json::append_float;
using model::json::append_string;
using model::json::string_room;
using model::json::write_string;

// The string as appended, checked against the same written at a place with its room made.
std::string json_string(std::string_view s) {
  std::string out;
  append_string(out, s);
  // string_room gives an upper bound for the written form, quotes and escapes included, as
  // write_string gets no size to check against.
  std::string placed(string_room(s.size()), '\0');
  const char* end = write_string(placed.data(), s);
  EXPECT_LE(end - placed.data(), static_cast<std::ptrdiff_t>(placed.size())) << s;
  // Cuts off the unused zero bytes, which would otherwise make the comparison fail.
  placed.resize(static_cast<std::size_t>(end - placed.data()));
  EXPECT_EQ(placed, out) << s;
  return out;
}

TEST(JsonWriter, StringEscapes) {
  struct Case {
    std::string_view input;
    std::string_view expected;
  };
  // Inputs holding a zero byte carry an explicit length, since a C string would end there. Each
  // bad byte becomes its own U+FFFD (EF BF BD): the two bytes of a cut-off character give two, the
  // three of a surrogate give three. "a\xff" and "b" are separate literals because b would be read
  // as another hex digit.
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"quote \" and backslash \\", R"("quote \" and backslash \\")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string_view("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f / <tag> '", "\"\x7f / <tag> '\""},
      {"日本語 é 😀", "\"日本語 é 😀\""},
      // Bytes that are no UTF-8 never reach the output as they are.
      {"a\xff"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\""},
      {"\xe3\x81", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xed\xa0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // an encoded surrogate
      {"\xc0\xaf", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // an overlong slash
  };
  for (const auto& c : cases) EXPECT_EQ(json_string(c.input), c.expected) << c.input;
}

// Plain bytes are passed over several at a time: whatever needs a look is found at every place of a
// text, next to bytes just outside what needs one (space, '!', '#', '[', ']', DEL).
TEST(JsonWriter, EscapesAreFoundAtEveryPlace) {
  struct Case {
    std::string_view byte;
    std::string_view written;
  };
  const Case cases[] = {
      {std::string_view("\x00", 1), "\\u0000"},
      {"\x1f", "\\u001f"},
      {"\"", "\\\""},
      {"\\", "\\\\"},
      {"\n", "\\n"},
      {"\xc3\xa9", "\xc3\xa9"},
      {"\xff", "\xEF\xBF\xBD"},
      {" ", " "},
      {"!", "!"},
      {"#", "#"},
      {"[", "["},
      {"]", "]"},
      {"\x7f", "\x7f"},
  };
  const std::string filler = "abcdefghijklmnopqrstuvwx";
  for (const auto& c : cases) {
    // Runs up to and including size(), so the byte also lands after the last letter: 25 places for
    // the 24 letters. With a newline at 2 the output begins "ab\ncd, the newline written as
    // backslash and n.
    for (std::size_t at = 0; at <= filler.size(); ++at) {
      const std::string text = filler.substr(0, at) + std::string(c.byte) + filler.substr(at);
      const std::string expected = "\"" + filler.substr(0, at) + std::string(c.written) + filler.substr(at) + "\"";
      EXPECT_EQ(json_string(text), expected) << "at " << at;
    }
  }
}

TEST(JsonWriter, ShortestDoublesKeepAFractionOrExponent) {
  struct Case {
    double value;
    std::string_view expected;
  };
  // Pins where the notation switches: 1e15 is written out in full and 1e16 is not, 0.00001 is and
  // 0.000001 is not. Whole numbers keep ".0", and negative zero keeps its sign.
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {50.0, "50.0"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      // A 32-bit fraction widened and scaled keeps every digit of the double.
      {static_cast<double>(1.0f / 3.0f) * 100.0, "33.33333432674408"},
      {123456.789, "123456.789"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e17, "1.5e17"},
      {1e100, "1e100"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_double(out, c.value);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(JsonWriter, FloatsUseTheirOwnShortestForm) {
  struct Case {
    float value;
    std::string_view expected;
  };
  // A float must not be widened before printing: 0.1f as a double would come out as
  // 0.10000000149011612.
  const Case cases[] = {{0.5f, "0.5"}, {0.1f, "0.1"}, {1.0f / 3.0f, "0.33333334"}, {1.0f, "1.0"}, {1e20f, "1e20"}};
  for (const auto& c : cases) {
    std::string out;
    append_float(out, c.value);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(JsonWriter, NonFiniteNumbersAreNull) {
  std::string out;
  model::json::JsonWriter w(out);
  w.begin_array();
  w.number(std::nan(""));
  // The writer puts in no separators of its own here; the caller writes each comma.
  w.comma();
  w.number(std::numeric_limits<double>::infinity());
  w.comma();
  // The one float among the non-finite values, so that number is tried with both widths.
  w.number(-std::numeric_limits<float>::infinity());
  w.comma();
  w.integer(std::numeric_limits<int64_t>::min());
  w.comma();
  // Needs a path of its own for integers, as a double would round this value up to
  // 18446744073709551616.
  w.unsigned_integer(std::numeric_limits<uint64_t>::max());
  w.end_array();
  EXPECT_EQ(out, "[null,null,null,-9223372036854775808,18446744073709551615]");
}

TEST(JsonWriter, FirstFailureIsKept) {
  std::string out;
  model::json::JsonWriter w(out);
  EXPECT_FALSE(w.failed());
  w.fail("first");
  // Must not replace the first message, which names the original cause.
  w.fail("second");
  EXPECT_TRUE(w.failed());
  EXPECT_EQ(w.error(), "first");
}

TEST(DebugText, QuotesAndEscapes) {
  struct Case {
    std::string_view input;
    std::string_view expected;
  };
  const Case cases[] = {
      {"Child", R"("Child")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {std::string_view("\0\t\r\n", 4), R"("\0\t\r\n")"},
      {"\x01\x1b\x7f", R"("\u{1}\u{1b}\u{7f}")"},
      {"\xc2\x85", R"("\u{85}")"},  // a C1 control
      {"a\xe3\x80\x80"
       "b",
       R"("a\u{3000}b")"},  // the ideographic space
      {"zero\xe2\x80\x8bwidth", R"("zero\u{200b}width")"},
      {"日本語 é", "\"日本語 é\""},
      {"bad\xff", R"("bad\x{ff}")"},
  };
  for (const auto& c : cases) EXPECT_EQ(model::debug::quoted(c.input), c.expected) << c.input;
}

TEST(Utf8, StrictValidation) {
  EXPECT_TRUE(model::json::is_valid_utf8(""));
  EXPECT_TRUE(model::json::is_valid_utf8("ascii é 日本 😀"));
  EXPECT_FALSE(model::json::is_valid_utf8("\xff"));
  // The lead byte E6 announces three bytes and only two are there.
  EXPECT_FALSE(model::json::is_valid_utf8("\xe6\x97"));          // truncated
  // Would decode to U+DC00.
  EXPECT_FALSE(model::json::is_valid_utf8("\xed\xb0\x80"));      // lone surrogate
  // Would decode to U+110000, the first value past the limit.
  EXPECT_FALSE(model::json::is_valid_utf8("\xf4\x90\x80\x80"));  // above U+10FFFF
  // Spells '/' (U+002F) in three bytes where one is enough.
  EXPECT_FALSE(model::json::is_valid_utf8("\xe0\x80\xaf"));      // overlong
}

}  // namespace

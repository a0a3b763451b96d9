// The WHATWG decoders and the rules that turn an entry's stored name into its text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zip/encoding.h"
#include "zip/entry_name.h"

#include <zlib.h>

namespace {

using zip::encoding::Encoding;

// Takes ints so that characters and hex values can stand in one list without a narrowing error.
std::vector<std::uint8_t> bytes(std::initializer_list<int> values) {
  std::vector<std::uint8_t> out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

struct DecodeCase {
  const char* what;
  Encoding encoding;
  std::vector<std::uint8_t> input;
  std::string expected;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.what; }

class DecodeTest : public testing::TestWithParam<DecodeCase> {};

// Calls the decoder that does not look for a byte order mark, so the encoding under test is the
// one used.
TEST_P(DecodeTest, MatchesTheStandard) {
  const DecodeCase& c = GetParam();
  EXPECT_EQ(zip::encoding::decode_without_bom(c.input, c.encoding), c.expected) << c.what;
}

// One U+FFFD covers the longest start of a valid sequence, and decoding resumes at the byte that
// broke it. E3 81 is such a start and gives one; after ED the byte A0 is not allowed, so ED, A0
// and 80 give one each.
INSTANTIATE_TEST_SUITE_P(
    Utf8, DecodeTest,
    testing::Values(
        DecodeCase{"ascii", Encoding::Utf8, bytes({'a', 'b'}), "ab"},
        DecodeCase{"three-byte", Encoding::Utf8, bytes({0xE6, 0x97, 0xA5}), "日"},
        DecodeCase{"four-byte", Encoding::Utf8, bytes({0xF0, 0x9F, 0x98, 0x80}), "\xF0\x9F\x98\x80"},
        DecodeCase{"overlong gives one U+FFFD per byte", Encoding::Utf8, bytes({0xC0, 0x80}), "\uFFFD\uFFFD"},
        DecodeCase{"surrogate", Encoding::Utf8, bytes({0xED, 0xA0, 0x80}), "\uFFFD\uFFFD\uFFFD"},
        DecodeCase{"cut sequence is one U+FFFD", Encoding::Utf8, bytes({0xE3, 0x81, 'x'}), "\uFFFDx"},
        DecodeCase{"cut at the end", Encoding::Utf8, bytes({'a', 0xF0, 0x9F}), "a\uFFFD"},
        DecodeCase{"past U+10FFFF", Encoding::Utf8, bytes({0xF4, 0x90, 0x80, 0x80}), "\uFFFD\uFFFD\uFFFD\uFFFD"},
        DecodeCase{"stray continuation", Encoding::Utf8, bytes({0x80, 'a'}), "\uFFFDa"}));

// The pair D83D DE00 is 0x10000 + (0x3D << 10) + 0x200 = U+1F600. A lead without its trail gives
// U+FFFD and the unit after it is still decoded; a lead with half a unit behind it counts as one
// error, not two.
INSTANTIATE_TEST_SUITE_P(
    Utf16, DecodeTest,
    testing::Values(DecodeCase{"le", Encoding::Utf16Le, bytes({'a', 0, 0xE5, 0x65}), "a日"},
                    DecodeCase{"be", Encoding::Utf16Be, bytes({0, 'a', 0x65, 0xE5}), "a日"},
                    DecodeCase{"pair", Encoding::Utf16Le, bytes({0x3D, 0xD8, 0x00, 0xDE}), "\xF0\x9F\x98\x80"},
                    DecodeCase{"lone lead before a unit", Encoding::Utf16Le, bytes({0x3D, 0xD8, 'a', 0}), "\uFFFDa"},
                    DecodeCase{"lone trail", Encoding::Utf16Le, bytes({0x00, 0xDE, 'a', 0}), "\uFFFDa"},
                    DecodeCase{"odd byte at the end", Encoding::Utf16Le, bytes({'a', 0, 'b'}), "a\uFFFD"},
                    DecodeCase{"lead and odd byte give one U+FFFD", Encoding::Utf16Le, bytes({0x3D, 0xD8, 'b'}),
                               "\uFFFD"}));

// A pair's pointer is its lead's row times 188 plus the trail's place in the row. F0 40 gives 47 *
// 188 + 0 = 8836, the first user-defined character U+E000, and F9 FC gives 56 * 188 + 187 = 10715,
// which is 1879 further, U+E757. FC FC reaches 11279, past the index. A bad trail in the ASCII
// range is kept as a character of its own.
INSTANTIATE_TEST_SUITE_P(
    ShiftJis, DecodeTest,
    testing::Values(
        DecodeCase{"Japanese", Encoding::ShiftJis, bytes({0x93, 0xFA, 0x96, 0x7B, 0x8C, 0xEA}), "日本語"},
        DecodeCase{"0x5C and 0x7E stay ASCII", Encoding::ShiftJis, bytes({'a', 0x5C, 0x7E}), "a\\~"},
        DecodeCase{"0x80 is U+0080", Encoding::ShiftJis, bytes({0x80}), "\u0080"},
        DecodeCase{"half-width katakana", Encoding::ShiftJis, bytes({0xB1, 0xDF}), "ｱﾟ"},
        DecodeCase{"0x5C as a second byte stays in the character", Encoding::ShiftJis,
                   bytes({0x95, 0x5C, 0x83, 0x5C, '/'}), "表ソ/"},
        DecodeCase{"NEC row 13", Encoding::ShiftJis, bytes({0x87, 0x40}), "①"},
        DecodeCase{"NEC-selected IBM extension", Encoding::ShiftJis, bytes({0xED, 0x40}), "\u7E8A"},
        DecodeCase{"IBM extension", Encoding::ShiftJis, bytes({0xFA, 0x40}), "ⅰ"},
        DecodeCase{"user-defined area", Encoding::ShiftJis, bytes({0xF0, 0x40, 0xF9, 0xFC}), "\uE000\uE757"},
        DecodeCase{"pointer without a code point", Encoding::ShiftJis, bytes({0x81, 0xAD}), "\uFFFD"},
        DecodeCase{"pointer past the index", Encoding::ShiftJis, bytes({0xFC, 0xFC}), "\uFFFD"},
        DecodeCase{"ASCII after a lead is read again", Encoding::ShiftJis, bytes({0x81, 0x20, 'a'}), "\uFFFD a"},
        DecodeCase{"0x7F after a lead is read again", Encoding::ShiftJis, bytes({0x81, 0x7F}), "\uFFFD\x7F"},
        DecodeCase{"lead at the end", Encoding::ShiftJis, bytes({'a', 0x93}), "a\uFFFD"},
        DecodeCase{"bytes that are never valid", Encoding::ShiftJis, bytes({0xA0, 0xFD, 0xFE, 0xFF}),
                   "\uFFFD\uFFFD\uFFFD\uFFFD"}));

TEST(Decode, ByteOrderMarkPicksTheEncodingAndIsDropped) {
  struct Case {
    std::vector<std::uint8_t> input;
    std::string expected;
  };
  // Shift_JIS is passed as the fallback each time, so the first three cases show the mark winning
  // over it, the fourth that a mark alone decodes to nothing, and the last that input without a
  // mark uses the fallback.
  const Case cases[] = {
      {bytes({0xEF, 0xBB, 0xBF, 0xE6, 0x97, 0xA5}), "日"},
      {bytes({0xFF, 0xFE, 0xE5, 0x65}), "日"},
      {bytes({0xFE, 0xFF, 0x65, 0xE5}), "日"},
      {bytes({0xEF, 0xBB, 0xBF}), ""},
      {bytes({0x93, 0xFA}), "日"},
  };
  for (const Case& c : cases) EXPECT_EQ(zip::encoding::decode(c.input, Encoding::ShiftJis), c.expected);
}

TEST(Decode, Utf8Validity) {
  EXPECT_TRUE(zip::encoding::is_valid_utf8(bytes({})));
  // F4 8F BF BF is U+10FFFF, the highest code point.
  EXPECT_TRUE(zip::encoding::is_valid_utf8(bytes({'a', 0xE6, 0x97, 0xA5, 0xF4, 0x8F, 0xBF, 0xBF})));
  // In turn: a continuation byte with no lead, a surrogate, and a sequence cut short.
  EXPECT_FALSE(zip::encoding::is_valid_utf8(bytes({0x93, 0xFA})));
  EXPECT_FALSE(zip::encoding::is_valid_utf8(bytes({0xED, 0xA0, 0x80})));
  EXPECT_FALSE(zip::encoding::is_valid_utf8(bytes({0xE6, 0x97})));
}

// The stored name's bytes, the flags and a Unicode Path field decide the mark and the text.
TEST(EntryName, Utf8MarkRules) {
  const auto sjis = bytes({0x93, 0xFA, 0x96, 0x7B});  // 日本 in Shift_JIS
  const std::string utf8_name = "日本.txt";
  const auto utf8 = zip::encoding::as_bytes(utf8_name);
  // crc_matches and unicode_name matter just when with_unicode_path is set.
  struct Case {
    const char* what;
    std::vector<std::uint8_t> stored;
    std::uint16_t flags;
    bool with_unicode_path;
    bool crc_matches;
    std::string unicode_name;
    std::string text;
    bool utf8;
  };
  const std::string cp_name = "ユニコード.txt";
  // 0x800 is 1 << 11, the UTF-8 flag. The bytes in sjis are not valid UTF-8, and the field's name
  // differs from them, so the text shows which source won: 日本 from the stored bytes, ユニコード.txt
  // from the field.
  const Case cases[] = {
      {"bit 11 with valid UTF-8", {utf8.begin(), utf8.end()}, 0x800, false, false, "", utf8_name, true},
      {"bit 11 with invalid UTF-8 is decoded as Shift_JIS", sjis, 0x800, false, false, "", "日本", false},
      {"Unicode Path with matching CRC replaces the name", sjis, 0, true, true, cp_name, cp_name, true},
      {"Unicode Path with another CRC is ignored", sjis, 0, true, false, cp_name, "日本", false},
      {"Unicode Path that is not UTF-8 is ignored", sjis, 0, true, true, "\x93\xFA", "日本", false},
      {"Unicode Path is not used with bit 11", {utf8.begin(), utf8.end()}, 0x800, true, true, cp_name, utf8_name, true},
      {"plain ASCII is UTF-8", bytes({'a', '\\', 'b'}), 0, false, false, "", "a\\b", true},
      {"raw UTF-8 bytes without a mark read as Shift_JIS",
       {utf8.begin(), utf8.end()},
       0,
       false,
       false,
       "",
       zip::encoding::decode_shift_jis(utf8),
       false},
  };
  for (const Case& c : cases) {
    std::optional<zip::entry_name::UnicodePath> field;
    if (c.with_unicode_path) {
      // The checksum is taken over the stored name, not the field's own, as it ties the field to
      // the name it may replace.
      const std::uint32_t crc =
          c.crc_matches ? static_cast<std::uint32_t>(crc32_z(0, c.stored.data(), c.stored.size())) : 0x12345678u;
      // The field holds a span, not a copy, so the bytes of c.unicode_name must live through the
      // decode call below.
      field = zip::entry_name::UnicodePath{crc, zip::encoding::as_bytes(c.unicode_name)};
    }
    const auto name = zip::entry_name::decode(c.stored, c.flags, field);
    EXPECT_EQ(name.text, c.text) << c.what;
    EXPECT_EQ(name.utf8, c.utf8) << c.what;
  }
}

TEST(EntryName, FolderRules) {
  using zip::entry_name::EntryName;
  EXPECT_TRUE(zip::entry_name::is_directory(EntryName{"dir/", true}));
  EXPECT_FALSE(zip::entry_name::is_directory(EntryName{"dir\\", true}));   // a UTF-8 "\" does not count
  EXPECT_TRUE(zip::entry_name::is_directory(EntryName{"日本\\", false}));  // a raw one does
  // An empty name has no last character to test and is no folder.
  EXPECT_FALSE(zip::entry_name::is_directory(EntryName{"", false}));
  // 表 ends in the byte 0x5C in Shift_JIS, but decodes to one character, not a separator.
  const auto table = zip::entry_name::decode(bytes({'a', '/', 0x95, 0x5C}), 0, std::nullopt);
  EXPECT_EQ(table.text, "a/表");
  // The test looks at the decoded text, not the stored bytes, whose last one would have made this
  // a folder.
  EXPECT_FALSE(zip::entry_name::is_directory(table));
  // Both separators change, not just the first.
  EXPECT_EQ(zip::entry_name::normalize("a\\b\\c.txt"), "a/b/c.txt");
}

}  // namespace

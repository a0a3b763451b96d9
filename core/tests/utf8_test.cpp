// The shared UTF-8 rules: well-formed sequences, maximal ill-formed subparts, truncation.
#include "core/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace core {
namespace {

// Each row describes only the sequence at offset 0, and the bytes after it are there to end or
// break it. For E0 80 80, the second byte is below the A0 that E0 demands, so the length is 1 and
// not 3.
TEST(Utf8Test, SequencesFollowTheTableOfWellFormedBytes) {
  struct Case {
    std::string bytes;
    std::size_t length;
    bool valid;
    bool truncated;
  };
  // Two literals are split before "A" because A is a hex digit, which the escape in front would
  // otherwise take in.
  const Case cases[] = {
      {"A", 1, true, false},
      {"\xC3\xA9", 2, true, false},
      {"\xE2\x82\xAC", 3, true, false},
      {"\xF0\x9F\x98\x80", 4, true, false},
      {"\xF4\x8F\xBF\xBF", 4, true, false},   // U+10FFFF
      {"\x80", 1, false, false},              // lone continuation
      {"\xC0\xAF", 1, false, false},          // overlong lead
      {"\xE0\x80\x80", 1, false, false},      // overlong three-byte form
      {"\xED\xA0\x80", 1, false, false},      // surrogate
      {"\xF4\x90\x80\x80", 1, false, false},  // above U+10FFFF
      {"\xF5\x80", 1, false, false},
      {"\xE2\x82"
       "A",
       2, false, false},  // maximal subpart ends before the bad byte
      {"\xF0\x9F\x98"
       "A",
       3, false, false},
      {"\xE2\x82", 2, false, true},  // cut off by the end
      {"\xF0", 1, false, true},
  };
  for (const auto& c : cases) {
    const Utf8Sequence s = utf8_sequence_at(utf8_bytes(c.bytes), 0);
    EXPECT_EQ(s.length, c.length) << testing::PrintToString(c.bytes);
    EXPECT_EQ(s.valid, c.valid) << testing::PrintToString(c.bytes);
    EXPECT_EQ(s.truncated, c.truncated) << testing::PrintToString(c.bytes);
    // This helper folds ill-formed and truncated into 0, so a length is expected for valid rows
    // only.
    EXPECT_EQ(utf8_sequence_length(c.bytes, 0), c.valid ? c.length : 0);
  }
}

TEST(Utf8Test, CodePointsRoundTripThroughTheEncoder) {
  // The values sit at the edges of the encoded lengths: U+07FF is the last of two bytes, U+0800
  // the first of three.
  for (char32_t c : {U'\0', U'A', U'\u00E9', U'\u07FF', U'\u0800', U'\u20AC', U'\uFFFD', U'\U00010000', U'\U0001F600',
                     U'\U0010FFFF'}) {
    std::string encoded;
    append_utf8(encoded, c);
    // Asserted, since the decoder below takes the length on trust.
    ASSERT_EQ(utf8_sequence_length(encoded, 0), encoded.size());
    EXPECT_EQ(utf8_code_point(utf8_bytes(encoded).data(), encoded.size()), c);
  }
}

TEST(Utf8Test, TheFirstInvalidByteIsFound) {
  EXPECT_EQ(first_invalid_utf8("plain \xC3\xA9t\xC3\xA9"), std::nullopt);
  EXPECT_EQ(first_invalid_utf8("ab\xC3\xA9\xFF"), 4u);
  // The offset is that of the cut-off sequence's lead byte, not the end of the text.
  EXPECT_EQ(first_invalid_utf8("ab\xE2\x82"), 2u);
  EXPECT_TRUE(is_utf8(""));
  EXPECT_FALSE(is_utf8("\xED\xBF\xBF"));
}

}  // namespace
}  // namespace core

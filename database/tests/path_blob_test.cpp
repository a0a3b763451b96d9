#include "database/path_blob.h"

#include <gtest/gtest.h>

namespace database::preference {
namespace {

sql::Bytes bytes(std::initializer_list<int> list) {
  sql::Bytes out;
  for (int b : list) out.push_back(static_cast<uint8_t>(b));
  return out;
}

TEST(PathBlob, CodeUnitsLowByteFirstWithoutTerminator) {
  EXPECT_EQ(path_to_blob("C:\\Items"), bytes({0x43, 0, 0x3A, 0, 0x5C, 0, 0x49, 0, 0x74, 0, 0x65, 0, 0x6D, 0, 0x73, 0}));
  EXPECT_EQ(path_to_blob("/ア"), bytes({0x2F, 0, 0xA2, 0x30}));
  // Above U+FFFF: a surrogate pair, four bytes.
  EXPECT_EQ(path_to_blob("\U0001F600"), bytes({0x3D, 0xD8, 0x00, 0xDE}));
  EXPECT_TRUE(path_to_blob("").empty());
}

TEST(PathBlob, EveryLinuxPathSurvivesTheRoundTrip) {
  const std::string cases[] = {
      "/home/a/.local/share/Quorvel",
      "/tmp/データ/\U0001F600",
      "/tmp/latin1-\xE9t\xE9",    // ISO-8859-1 bytes, not UTF-8
      "/x/\xFF\xFE\x80",          // bytes that never start a sequence
      "/x/\xED\xA0\x80",          // an encoded surrogate
      "/x/\xC0\xAF",              // an overlong "/"
      "/x/\xF4\x90\x80\x80",      // above U+10FFFF
      "/x/\xE3\x81",              // a sequence cut short
      "/x/\xF0\x9F\x92\x80\xDC",  // U+1F480 (low surrogate DC80) next to an escaped byte
      "",
  };
  for (const auto& raw : cases) {
    const std::filesystem::path path(raw);
    EXPECT_EQ(path_from_blob(path_to_blob(path)).native(), raw) << raw;
  }
}

TEST(PathBlob, UndecodableBytesBecomeLoneSurrogates) {
  EXPECT_EQ(path_to_utf16("a\xFF"), (std::u16string{u'a', char16_t{0xDCFF}}));
  EXPECT_EQ(path_to_utf16("\xE3\x81"), (std::u16string{char16_t{0xDCE3}, char16_t{0xDC81}}));
}

TEST(PathBlob, ReadingNeverFails) {
  EXPECT_EQ(path_from_blob(bytes({0x41, 0, 0x42})).native(), "A");  // odd length: last byte ignored
  EXPECT_EQ(path_from_blob(bytes({0x41})).native(), "");
  EXPECT_EQ(path_from_blob({}).native(), "");
  // A lone high surrogate written elsewhere comes back in its generalised UTF-8 form.
  EXPECT_EQ(path_from_blob(bytes({0x00, 0xD8, 0x41, 0x00})).native(),
            "\xED\xA0\x80"
            "A");
}

}  // namespace
}  // namespace database::preference

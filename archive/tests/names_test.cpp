// The readers' name rules: a ZIP name piece made acceptable to a file system, and the UTF-8 check
// of a Unity package's asset paths.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "archive/unitypackage.h"
#include "archive/zip_parser.h"
#include "zip/encoding.h"

namespace archive {
namespace {

// A reserved device name is judged by the part before the first dot and without regard to letter
// case, so "lpt0.a.b" becomes empty while "com10" passes. The limit is 255 bytes and must not
// split a character: 254 letters and a two-byte one make 256, so that character goes whole and 254
// bytes remain.
TEST(ZipNameCleaningTest, PiecesBecomeNamesAFileSystemAccepts) {
  const std::pair<std::string, std::string> cases[] = {
      {"a:b?.txt", "ab.txt"},
      {"<x>|*\"y\\", "xy"},
      {"CON.txt", ""},
      {"con", ""},
      {"Com7", ""},
      {"lpt0.a.b", ""},
      {"com", "com"},
      {"cons", "cons"},
      {"com10", "com10"},
      {"...", ""},
      {".hidden", ".hidden"},
      {"readme. ", "readme"},
      {"a\x01\x1f"
       "b",
       "ab"},
      {"a\xc2\x85\xc2\x9f"
       "b\xc2\xa0",
       "ab\xc2\xa0"},
      {"", ""},
      {std::string(300, 'x'), std::string(255, 'x')},
      {std::string(254, 'x') + "\xc3\xa9", std::string(254, 'x')},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(zip_parser::clean_piece(in), out) << in;
}

TEST(Utf8ErrorTest, NamesTheBadSequenceLikeTheStandardLibrary) {
  // The count is of the bytes that still formed a valid start: in "x\xe2\x82x" two bytes fit
  // before the second x breaks the sequence begun at index 1. A sequence cut off by the end of the
  // text is reported as incomplete instead, without a count.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"plain \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", std::nullopt},
      {"ab\x80", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"\xc0\xaf", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"x\xe2\x82"
       "x",
       "invalid utf-8 sequence of 2 bytes from index 1"},
      {"\xf0\x9f\x98"
       "x",
       "invalid utf-8 sequence of 3 bytes from index 0"},
      {"\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xf4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"ok\xe2\x82", "incomplete utf-8 byte sequence from index 2"},
      {"\xf0", "incomplete utf-8 byte sequence from index 0"},
  };
  for (const auto& [bytes, error] : cases)
    EXPECT_EQ(unitypackage::utf8_error(zip::encoding::as_bytes(bytes)), error) << bytes;
}

}  // namespace
}  // namespace archive

/*
 * Feeds a table of texts to strip_sql_comments and compares each result exactly, so line breaks,
 * indentation and blank lines count as much as the words.
 */
#include "database/schema/strip_sql_comments.h"

#include <gtest/gtest.h>

namespace database::schema {
namespace {

TEST(StripSqlComments, SampleTexts) {
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"a\n-- x\nb", "a\nb"},
      {"  -- note\nSELECT 1; -- tail", "SELECT 1; -- tail"},
      {"a\r\nb\r\n", "a\nb"},
      {"\n\n", "\n"},
      {"x\n", "x"},
      {"-\n--", "-"},
      {"\u3000-- note", ""},
      {"", ""},
      // Only White_Space counts: a no-break space does, a zero-width space does not.
      {"\u00a0\t-- a\nb", "b"},
      {"\u200b-- a", "\u200b-- a"},
      {"a\rb\r", "a\rb\r"},
      {"  keep  \n\n  -- drop\n", "  keep  \n"},
      {"'\n-- inside a literal\n'", "'\n'"},
  };
  // EXPECT_EQ lets the later cases run after a mismatch, and the streamed text tells which case
  // failed.
  for (const auto& c : cases) EXPECT_EQ(strip_sql_comments(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace database::schema

#include "text_query/parser.h"

#include <gtest/gtest.h>

#include <string>

#include "tree_text.h"

namespace text_query {
namespace {

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

std::string nested(std::size_t levels) { return repeat("(", levels) + "a" + repeat(")", levels); }
std::string negated(std::size_t prefixes) { return repeat("-", prefixes) + "a"; }
// n operands of one level make a tree n levels deep.
std::string chain(std::size_t words) { return "a" + repeat(" OR a", words - 1); }

TEST(TextQueryParse, AcceptsTextsUpToTheDepthLimit) {
  const std::string texts[] = {nested(MAX_QUERY_DEPTH), negated(MAX_QUERY_DEPTH - 1),
                               chain(MAX_QUERY_DEPTH)};
  for (const std::string& text : texts) {
    EXPECT_TRUE(parse_query(text).has_value()) << text.substr(0, 40);
  }
}

TEST(TextQueryParse, RejectsDeeperTextsWithoutExhaustingTheStack) {
  constexpr std::size_t huge = 100'000;
  const std::string texts[] = {
      nested(MAX_QUERY_DEPTH + 1),
      negated(MAX_QUERY_DEPTH),
      chain(MAX_QUERY_DEPTH + 1),
      repeat("(", huge),
      nested(huge),
      repeat("-", huge),
      negated(huge),
      repeat("- ", huge) + "a",
      repeat("(-", huge) + "a",
      repeat("a ", huge),
      repeat("\"a\"", huge),
      repeat("a AND ", huge) + "a",
      "x OR " + nested(huge),
  };
  for (const std::string& text : texts) {
    const auto parsed = parse_query(text);
    EXPECT_FALSE(parsed.has_value()) << text.substr(0, 40);
  }
}

TEST(TextQueryParse, TreeKeepsItsOwnCopyOfTheText) {
  std::string text = "'New York' OR cat";
  const auto parsed = parse_query(text);
  text.assign(text.size(), 'x');
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(tests::tree_text(*parsed), R"(Or(Term("New York"), Term("cat")))");
}

}  // namespace
}  // namespace text_query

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
// n words joined by one operator make a left-leaning tree n levels deep.
std::string chain(std::size_t words) { return "a" + repeat(" OR a", words - 1); }
// a OR (a OR (a ...)): each OR waits on the right side of the one before.
std::string right_nested(std::size_t ors) { return repeat("a OR (", ors) + "a" + repeat(")", ors); }
// -(a OR -(a OR ...)): a negation and a right side per level.
std::string negated_groups(std::size_t levels) { return repeat("-(a OR ", levels) + "a" + repeat(")", levels); }

// The heaviest text of each shape that the limit lets through, and the lightest it refuses.
struct Boundary {
  std::string accepted;
  std::string rejected;
};

TEST(TextQueryParse, DepthLimitFallsBetweenTheHeaviestAcceptedAndLightestRefusedText) {
  const Boundary boundaries[] = {
      {nested(MAX_QUERY_DEPTH), nested(MAX_QUERY_DEPTH + 1)},
      {negated(MAX_QUERY_DEPTH / 2), negated(MAX_QUERY_DEPTH / 2 + 1)},
      {chain(MAX_QUERY_DEPTH - 1), chain(MAX_QUERY_DEPTH)},
      {right_nested(MAX_QUERY_DEPTH / 3), right_nested(MAX_QUERY_DEPTH / 3 + 1)},
      {negated_groups(MAX_QUERY_DEPTH / 5), negated_groups(MAX_QUERY_DEPTH / 5 + 1)},
  };
  for (const Boundary& b : boundaries) {
    EXPECT_TRUE(parse_query(b.accepted).has_value()) << b.accepted.substr(0, 40);
    const auto refused = parse_query(b.rejected);
    ASSERT_FALSE(refused.has_value()) << b.rejected.substr(0, 40);
    EXPECT_NE(refused.error().message.find("deeper"), std::string::npos) << refused.error().message;
  }
}

TEST(TextQueryParse, RejectsHugeTextsWithoutExhaustingTheStack) {
  constexpr std::size_t huge = 100'000;
  const std::string texts[] = {
      repeat("(", huge),
      nested(huge),
      repeat("-", huge),
      negated(huge),
      repeat("- ", huge) + "a",
      repeat("(-", huge) + "a",
      repeat("a ", huge),
      repeat("\"a\"", huge),
      repeat("a AND ", huge) + "a",
      right_nested(huge),
      "x OR " + nested(huge),
  };
  for (const std::string& text : texts) {
    EXPECT_FALSE(parse_query(text).has_value()) << text.substr(0, 40);
  }
}

// (a a) nested evenly: 2^levels terms, but only 3 weight per level.
std::string balanced(std::size_t levels) {
  if (levels == 0) return "a";
  const std::string half = balanced(levels - 1);
  return "(" + half + " " + half + ")";
}

TEST(TextQueryParse, ManyTermsNestedShallowlyAreAccepted) {
  EXPECT_TRUE(parse_query(balanced(12)).has_value());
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

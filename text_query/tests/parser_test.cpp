#include "text_query/parser.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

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

// The operands of one chain, or none when the node is no chain of that operator.
template <typename Chain>
const std::vector<QueryNode>* operands(const QueryNode& node) {
  const auto* chain = std::get_if<Chain>(&node.value);
  return chain == nullptr ? nullptr : &chain->operands;
}

// Chains are one node however long they are: only nesting counts toward the depth limit, and the
// number of terms has a limit of its own.
TEST(TextQueryParse, ChainsOfManyTermsAreOneFlatNode) {
  struct Shape {
    const char* name;
    std::string (*text)(std::size_t terms);
    bool is_or;
  };
  const Shape shapes[] = {
      {"plain words", [](std::size_t n) { return "x" + repeat(" x", n - 1); }, false},
      {"written AND", [](std::size_t n) { return "x" + repeat(" AND x", n - 1); }, false},
      {"x OR terms", [](std::size_t n) { return repeat("x OR ", n - 1) + "x"; }, true},
      {"-x terms", [](std::size_t n) { return repeat("-x ", n); }, false},
      {"phrases side by side", [](std::size_t n) { return repeat("\"x y\"", n); }, false},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    for (const std::size_t n : {std::size_t{64}, std::size_t{300}, MAX_QUERY_TERMS}) {
      const auto tree = parse_query(shape.text(n));
      ASSERT_TRUE(tree.has_value()) << n << ": " << tree.error().message;
      const auto* list = shape.is_or ? operands<Or>(*tree) : operands<And>(*tree);
      ASSERT_NE(list, nullptr) << n;
      EXPECT_EQ(list->size(), n);
      for (const QueryNode& operand : *list) {
        const bool leaf = std::holds_alternative<Term>(operand.value) ||
                          (std::holds_alternative<Not>(operand.value) &&
                           std::holds_alternative<Term>(std::get<Not>(operand.value).inner->value));
        ASSERT_TRUE(leaf) << n;
      }
    }
    const auto refused = parse_query(shape.text(MAX_QUERY_TERMS + 1));
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().message.find("terms"), std::string::npos) << refused.error().message;
  }
  // Each level of its own: an AND chain in every operand of an OR chain, and a negated chain.
  const auto mixed = parse_query(repeat("a b OR ", 200) + "-(c d e)");
  ASSERT_TRUE(mixed.has_value());
  const auto* ors = operands<Or>(*mixed);
  ASSERT_NE(ors, nullptr);
  ASSERT_EQ(ors->size(), 201u);
  EXPECT_EQ(operands<And>(ors->front())->size(), 2u);
  EXPECT_EQ(tests::tree_text(ors->back()), R"(Not(And(And(Term("c"), Term("d")), Term("e"))))");
  EXPECT_EQ(operands<And>(*std::get<Not>(ors->back().value).inner)->size(), 3u);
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
  EXPECT_TRUE(parse_query(balanced(9)).has_value());    // 512 terms
  EXPECT_FALSE(parse_query(balanced(10)).has_value());  // more than MAX_QUERY_TERMS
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

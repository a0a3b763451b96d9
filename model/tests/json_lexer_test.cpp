#include <gtest/gtest.h>

#include <string>

#include "model/json/lexer.h"

namespace model::json::lexer {
namespace {

// Where a skip stops: right after the value, whatever follows it.
TEST(SkipValue, StopsRightAfterTheValue) {
  const std::pair<std::string_view, std::size_t> cases[] = {
      {"null,", 4},
      {" -1.5e3 x", 7},
      {R"("a\"b" ])", 6},
      {"[] []", 2},
      {R"({"a":[1,{"b":{}}],"c":"}"} ,)", 26},
      {" [ [ ] , { } ] }", 14},
  };
  for (const auto& [text, end] : cases) {
    for (const Nesting nesting : {Nesting::Limited, Nesting::Unlimited}) {
      Text t(text);
      ASSERT_TRUE(skip_value(t, nesting)) << text;
      EXPECT_EQ(t.index(), end) << text;
    }
  }
}

// The limit counts brackets as a reader that takes one level per bracket and fails at zero, and
// the skip leaves the count as it found it.
TEST(SkipValue, LimitedNestingCountsAgainstTheText) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"[[]]", ""},
      {R"([{"a":1}])", ""},
      {"[[[]]]", "recursion limit exceeded"},
      {R"({"a":{"b":[]}})", "recursion limit exceeded"},
  };
  for (const auto& [text, message] : cases) {
    Text t(text);
    t.remaining_depth = 3;
    auto r = skip_value(t, Nesting::Limited);
    EXPECT_EQ(r ? "" : r.error().message, message) << text;
    EXPECT_EQ(t.remaining_depth, 3) << text;
  }
  Text at_column(" [[[");
  at_column.remaining_depth = 3;
  auto r = skip_value(at_column, Nesting::Limited);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().column, 4u);

  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  Text unlimited(deep);
  EXPECT_TRUE(skip_value(unlimited, Nesting::Unlimited));
  EXPECT_EQ(unlimited.index(), deep.size());
  Text limited(deep);
  EXPECT_FALSE(skip_value(limited, Nesting::Limited));
}

}  // namespace
}  // namespace model::json::lexer

#pragma once
// The tree of a parsed search text. Every node owns its children, and terms hold copies of
// their text, so a tree outlives the text it was parsed from.
//
// Operands joined by one operator are one flat node rather than a ladder of pairs: the grammar
// groups them from the left, and AND and OR do not care how they are grouped, so a chain of
// several hundred words stays one level deep in the tree and in the SQL written for it. Only
// parentheses and negations make a tree deeper.
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace text_query {

struct QueryNode;

// One bare word, or one quoted phrase without its quotes; may be empty.
struct Term {
  std::string text;
};
// Two or more operands, in text order; all must match.
struct And {
  std::vector<QueryNode> operands;
};
// Two or more operands, in text order; at least one must match.
struct Or {
  std::vector<QueryNode> operands;
};
struct Not {
  std::unique_ptr<QueryNode> inner;
};

struct QueryNode {
  std::variant<Term, And, Or, Not> value;
};

QueryNode make_term(std::string text);
// And(left, right) and Or(left, right) as the grammar folds them: a left side that is already a
// chain of the same operator is extended, so "a b c" and And(And(a, b), c) are the same node.
QueryNode make_and(QueryNode left, QueryNode right);
QueryNode make_or(QueryNode left, QueryNode right);
QueryNode make_not(QueryNode inner);

}  // namespace text_query

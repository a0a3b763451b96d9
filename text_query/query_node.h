#pragma once
// The tree of a parsed search text. Every node owns its children, and terms hold copies of
// their text, so a tree outlives the text it was parsed from.
#include <memory>
#include <string>
#include <variant>

namespace text_query {

struct QueryNode;

// One bare word, or one quoted phrase without its quotes; may be empty.
struct Term {
  std::string text;
};
struct And {
  std::unique_ptr<QueryNode> left;
  std::unique_ptr<QueryNode> right;
};
struct Or {
  std::unique_ptr<QueryNode> left;
  std::unique_ptr<QueryNode> right;
};
struct Not {
  std::unique_ptr<QueryNode> inner;
};

struct QueryNode {
  std::variant<Term, And, Or, Not> value;
};

QueryNode make_term(std::string text);
QueryNode make_and(QueryNode left, QueryNode right);
QueryNode make_or(QueryNode left, QueryNode right);
QueryNode make_not(QueryNode inner);

}  // namespace text_query

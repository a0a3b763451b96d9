/*
 * Builds tree nodes from operands taken by value and moved in; the AND and OR builders share one
 * folding step that keeps left-grouped chains flat.
 */
#include "text_query/query_node.h"

#include <utility>

namespace text_query {

namespace {

template <typename Chain>
QueryNode extend(QueryNode left, QueryNode right) {
  // Only the left side is looked into: folding a with (b c) gives two operands, the second a
  // nested chain.
  if (auto* chain = std::get_if<Chain>(&left.value)) {
    chain->operands.push_back(std::move(right));
    return left;
  }
  Chain chain;
  chain.operands.reserve(2);
  chain.operands.push_back(std::move(left));
  chain.operands.push_back(std::move(right));
  return QueryNode{std::move(chain)};
}

}  // namespace

QueryNode make_term(std::string text) { return QueryNode{Term{std::move(text)}}; }

QueryNode make_and(QueryNode left, QueryNode right) { return extend<And>(std::move(left), std::move(right)); }

QueryNode make_or(QueryNode left, QueryNode right) { return extend<Or>(std::move(left), std::move(right)); }

QueryNode make_not(QueryNode inner) { return QueryNode{Not{std::make_unique<QueryNode>(std::move(inner))}}; }

}  // namespace text_query

#include "text_query/query_node.h"

#include <utility>

namespace text_query {

namespace {
std::unique_ptr<QueryNode> own(QueryNode node) {
  return std::make_unique<QueryNode>(std::move(node));
}
}  // namespace

QueryNode make_term(std::string text) { return QueryNode{Term{std::move(text)}}; }

QueryNode make_and(QueryNode left, QueryNode right) {
  return QueryNode{And{own(std::move(left)), own(std::move(right))}};
}

QueryNode make_or(QueryNode left, QueryNode right) {
  return QueryNode{Or{own(std::move(left)), own(std::move(right))}};
}

QueryNode make_not(QueryNode inner) { return QueryNode{Not{own(std::move(inner))}}; }

}  // namespace text_query

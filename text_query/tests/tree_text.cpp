#include "tree_text.h"

namespace text_query::tests {

namespace {

// A chain as the grammar groups it, from the left: And(And(a, b), c).
std::string chain_text(const std::string& name, const std::vector<QueryNode>& operands) {
  std::string text = tree_text(operands.front());
  for (std::size_t i = 1; i < operands.size(); ++i) text = name + "(" + text + ", " + tree_text(operands[i]) + ")";
  return text;
}

}  // namespace

std::string tree_text(const QueryNode& node) {
  if (const auto* term = std::get_if<Term>(&node.value)) return "Term(\"" + term->text + "\")";
  if (const auto* both = std::get_if<And>(&node.value)) return chain_text("And", both->operands);
  if (const auto* either = std::get_if<Or>(&node.value)) return chain_text("Or", either->operands);
  return "Not(" + tree_text(*std::get<Not>(node.value).inner) + ")";
}

}  // namespace text_query::tests

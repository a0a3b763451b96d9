#include "tree_text.h"

namespace text_query::tests {

std::string tree_text(const QueryNode& node) {
  if (const auto* term = std::get_if<Term>(&node.value)) return "Term(\"" + term->text + "\")";
  if (const auto* both = std::get_if<And>(&node.value)) {
    return "And(" + tree_text(*both->left) + ", " + tree_text(*both->right) + ")";
  }
  if (const auto* either = std::get_if<Or>(&node.value)) {
    return "Or(" + tree_text(*either->left) + ", " + tree_text(*either->right) + ")";
  }
  return "Not(" + tree_text(*std::get<Not>(node.value).inner) + ")";
}

}  // namespace text_query::tests

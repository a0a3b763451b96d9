#pragma once
// A compact form of a query tree for comparing against expected trees.
#include <string>

#include "text_query/query_node.h"

namespace text_query::tests {

// Term("a b"), And(l, r), Or(l, r), Not(x), chains grouped from the left; term texts are
// written as they are.
std::string tree_text(const QueryNode& node);

}  // namespace text_query::tests

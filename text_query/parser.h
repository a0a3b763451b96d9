#pragma once
// The search-text language: bare words, quoted phrases ("…" or '…'), OR and AND in any
// letter case, operands side by side as an implicit AND, a leading "-" for negation and
// parentheses for grouping. NOT binds tightest, then AND (written or implicit), then OR;
// both infix operators group from the left.
#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.h"
#include "text_query/query_node.h"

namespace text_query {

// Deepest query tree, and deepest nesting of parentheses, that a text may produce. SQLite
// refuses expressions deeper than 1000 levels, so no deeper query could ever run; the bound
// also keeps the recursive parser and the tree's recursive walks well inside the stack.
inline constexpr std::size_t MAX_QUERY_DEPTH = 1000;

// Why a text was rejected. Callers only use the fact of the rejection; the contents help a
// developer reading a log.
struct ParseError {
  std::size_t position;  // byte offset where parsing stopped
  std::string message;
};

// Parses the whole text. Rejects the empty text, whitespace only, text that is not valid
// UTF-8, and any text deeper than MAX_QUERY_DEPTH.
core::Result<QueryNode, ParseError> parse_query(std::string_view text);

}  // namespace text_query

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

// How deeply the SQL written for a text (condition.h) may nest, in entries of SQLite's parser
// stack. Debian's SQLite 3.40 parses with a fixed stack of 100 entries and refuses deeper SQL
// with "parser stack overflow"; the item filter's statement leaves room for a nesting weight of 81
// there (measured: 81 runs, 82 overflows). The weight of a tree is that of its heaviest path from
// the root to a term: the left side of AND or OR adds 1 (its "("), the right side adds 3 (the
// "(", the left side's expression and the operator wait on the stack), NOT adds 2 ("NOT" and
// "("). So at most 63 words joined by AND, 32 leading minus signs or 21 right-nested ORs.
// The same number bounds the nesting of parentheses, which keeps the recursive parser, the
// recursive SQL writer and the release of a tree far inside any thread's stack.
inline constexpr std::size_t MAX_QUERY_DEPTH = 64;

// Why a text was rejected. Callers only use the fact of the rejection; the contents help a
// developer reading a log.
struct ParseError {
  std::size_t position;  // byte offset where parsing stopped
  std::string message;
};

// Parses the whole text. Rejects the empty text, whitespace only, text that is not valid
// UTF-8, and any text whose tree or parentheses nest deeper than MAX_QUERY_DEPTH.
core::Result<QueryNode, ParseError> parse_query(std::string_view text);

}  // namespace text_query

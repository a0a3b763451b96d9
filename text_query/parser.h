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
// the root to a term: the first operand of a chain of AND or OR adds 1 (the chain's "("), every
// later operand adds 3 (the "(", the operands before it and the operator wait on the stack), NOT
// adds 2 ("NOT" and "("). A chain is written flat whatever its length, so only nesting weighs:
// at most 32 stacked minus signs, or 21 ORs each inside the right side of the one before.
// The same number bounds the nesting of parentheses, which keeps the recursive parser, the
// recursive SQL writer and the release of a tree far inside any thread's stack.
inline constexpr std::size_t MAX_QUERY_DEPTH = 64;

// How many terms a text may hold. SQLite builds "a AND b AND c ..." as a ladder of pairs and
// refuses an expression more than 1,000 levels deep; a chain climbs one level per operand, so
// terms, not nesting, bound that depth (a path through the tree is at most as long as the text
// has terms, plus its negations, which MAX_QUERY_DEPTH holds to 32). A term over the filter's
// eight columns is some 10 levels deep, so this leaves a wide margin; the filter's tests run a
// chain of this many terms under 30 negations.
inline constexpr std::size_t MAX_QUERY_TERMS = 768;

// Why a text was rejected. Callers only use the fact of the rejection; the contents help a
// developer reading a log.
struct ParseError {
  std::size_t position;  // byte offset where parsing stopped
  std::string message;
};

// Parses the whole text. Rejects the empty text, whitespace only, text that is not valid
// UTF-8, any text whose tree or parentheses nest deeper than MAX_QUERY_DEPTH, and any text of
// more than MAX_QUERY_TERMS terms.
core::Result<QueryNode, ParseError> parse_query(std::string_view text);

}  // namespace text_query

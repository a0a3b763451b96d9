#include "text_query/parser.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "core/utf8.h"

// A hand-written parser for the parsing-expression grammar of the search box:
//
//   query        = SOI expr EOI
//   expr         = prefix* atom (bin_op prefix* atom)*
//   bin_op       = or | and | implicit_and
//   or, and      = "OR" / "AND" (ASCII case ignored), not followed by a term character
//   implicit_and = the empty text, not at "OR" or "AND"
//   prefix       = "-"
//   atom         = quoted_term | term | "(" expr ")"
//   term         = not at a keyword, then one or more term characters
//   quoted_term  = '"' anything but '"' '"' | "'" anything but "'" "'"
//
// with runs of space, tab, CR and LF skipped between the elements of expr, inside the
// parentheses and around the whole expression, but never inside a word or a phrase.
//
// Every character the grammar singles out is ASCII, and in valid UTF-8 no byte of a longer
// character is ASCII, so scanning bytes gives the same words as scanning characters.
// The text is checked to be UTF-8 first.

namespace text_query {

namespace {

bool is_whitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool is_term_char(char c) { return !is_whitespace(c) && c != '(' && c != ')' && c != '"' && c != '\''; }

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

using core::first_invalid_utf8;

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  core::Result<QueryNode, ParseError> parse() {
    std::size_t pos = skip_whitespace(0);
    std::optional<Built> expr = parse_expr(pos, 0);
    if (expr) {
      pos = skip_whitespace(pos);
      if (pos == text_.size()) return std::move(expr->node);
      note_failure(pos);
    }
    return std::unexpected(error());
  }

 private:
  // A subtree together with the nesting weight of its SQL (see MAX_QUERY_DEPTH).
  struct Built {
    QueryNode node;
    std::size_t weight = 0;
  };

  // What each node adds to the weight of the paths through it.
  static constexpr std::size_t kFirstWeight = 1;
  static constexpr std::size_t kNextWeight = 3;
  static constexpr std::size_t kNotWeight = 2;

  enum class Kind { Not, Atom, Or, And, ImplicitAnd };

  // One element of an expression's flat run: operators and operands in text order.
  struct Element {
    Kind kind;
    Built atom;  // only for Kind::Atom
  };

  static int level(Kind kind) {
    switch (kind) {
      case Kind::Or: return 1;
      case Kind::And:
      case Kind::ImplicitAnd: return 2;
      default: return 0;
    }
  }

  std::size_t skip_whitespace(std::size_t pos) const {
    while (pos < text_.size() && is_whitespace(text_[pos])) ++pos;
    return pos;
  }

  // "OR" or "AND" at pos, letters in any ASCII case, standing alone.
  bool keyword_at(std::size_t pos, std::string_view word) const {
    if (text_.size() - pos < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (ascii_upper(text_[pos + i]) != word[i]) return false;
    }
    const std::size_t end = pos + word.size();
    return end == text_.size() || !is_term_char(text_[end]);
  }

  std::optional<Built> parse_expr(std::size_t& pos, std::size_t nesting) {
    std::vector<Element> run;
    std::size_t p = pos;
    if (!parse_operand(p, nesting, run)) return std::nullopt;
    for (;;) {
      std::size_t q = skip_whitespace(p);
      Kind op = Kind::ImplicitAnd;
      if (keyword_at(q, "OR")) {
        op = Kind::Or;
        q += 2;
      } else if (keyword_at(q, "AND")) {
        op = Kind::And;
        q += 3;
      }
      q = skip_whitespace(q);
      const std::size_t mark = run.size();
      run.push_back(Element{op, {}});
      if (!parse_operand(q, nesting, run)) {
        if (hard_error_) return std::nullopt;
        // The repetition ends before this operator; whatever follows must close the expression.
        run.erase(run.begin() + static_cast<std::ptrdiff_t>(mark), run.end());
        break;
      }
      p = q;
    }
    pos = p;
    std::size_t next = 0;
    return fold(run, next, 0, pos);
  }

  // Zero or more prefixes, then an atom, appended to the run.
  bool parse_operand(std::size_t& pos, std::size_t nesting, std::vector<Element>& run) {
    std::size_t p = pos;
    std::size_t prefixes = 0;
    while (p < text_.size() && text_[p] == '-') {
      // Each prefix weighs on its operand: stop a long run before building it.
      if (++prefixes * kNotWeight > MAX_QUERY_DEPTH) {
        too_deep(p);
        return false;
      }
      run.push_back(Element{Kind::Not, {}});
      p = skip_whitespace(p + 1);
    }
    std::optional<Built> atom = parse_atom(p, nesting);
    if (!atom) return false;
    run.push_back(Element{Kind::Atom, std::move(*atom)});
    pos = p;
    return true;
  }

  std::optional<Built> parse_atom(std::size_t& pos, std::size_t nesting) {
    if (pos == text_.size()) return note_failure(pos);
    const char c = text_[pos];
    if (c == '"' || c == '\'') {
      const std::size_t close = text_.find(c, pos + 1);
      if (close == std::string_view::npos) return note_failure(pos);
      if (!count_term(pos)) return std::nullopt;
      Built term{make_term(std::string(text_.substr(pos + 1, close - pos - 1)))};
      pos = close + 1;
      return term;
    }
    if (c == '(') {
      if (nesting >= MAX_QUERY_DEPTH) return too_deep(pos);
      std::size_t p = skip_whitespace(pos + 1);
      std::optional<Built> inner = parse_expr(p, nesting + 1);
      if (!inner) return std::nullopt;
      p = skip_whitespace(p);
      if (p == text_.size() || text_[p] != ')') return note_failure(p);
      pos = p + 1;
      return inner;
    }
    if (keyword_at(pos, "OR") || keyword_at(pos, "AND")) return note_failure(pos);
    std::size_t end = pos;
    while (end < text_.size() && is_term_char(text_[end])) ++end;
    if (end == pos) return note_failure(pos);
    if (!count_term(pos)) return std::nullopt;
    Built term{make_term(std::string(text_.substr(pos, end - pos)))};
    pos = end;
    return term;
  }

  // Folds run[next...] by binding level: prefixes bind to the operand right after them,
  // then infix operators above `min_level` take the fold of their right side.
  std::optional<Built> fold(std::vector<Element>& run, std::size_t& next, int min_level, std::size_t pos) {
    std::size_t prefixes = 0;
    while (run[next].kind == Kind::Not) {
      ++prefixes;
      ++next;
    }
    Built result = std::move(run[next].atom);
    ++next;
    for (; prefixes > 0; --prefixes) {
      result = Built{make_not(std::move(result.node)), result.weight + kNotWeight};
      if (result.weight > MAX_QUERY_DEPTH) return too_deep(pos);
    }
    while (next < run.size() && level(run[next].kind) > min_level) {
      const Kind op = run[next].kind;
      ++next;
      std::optional<Built> right = fold(run, next, level(op), pos);
      if (!right) return std::nullopt;
      // A left side that is already a chain of this operator takes the right side as one more
      // operand, written at the same level; anything else becomes the chain's first operand.
      const bool extends = op == Kind::Or ? std::holds_alternative<Or>(result.node.value)
                                          : std::holds_alternative<And>(result.node.value);
      const std::size_t left = extends ? result.weight : result.weight + kFirstWeight;
      const std::size_t weight = std::max(left, right->weight + kNextWeight);
      if (weight > MAX_QUERY_DEPTH) return too_deep(pos);
      QueryNode node = op == Kind::Or ? make_or(std::move(result.node), std::move(right->node))
                                      : make_and(std::move(result.node), std::move(right->node));
      result = Built{std::move(node), weight};
    }
    return result;
  }

  std::nullopt_t note_failure(std::size_t pos) {
    furthest_ = std::max(furthest_, pos);
    return std::nullopt;
  }

  // Counts one more term; past the limit the whole text is refused, before the rest is read.
  bool count_term(std::size_t pos) {
    if (++terms_ <= MAX_QUERY_TERMS) return true;
    hard_error_ = ParseError{pos, fmt::format("search text has more than {} terms", MAX_QUERY_TERMS)};
    return false;
  }

  std::nullopt_t too_deep(std::size_t pos) {
    hard_error_ = ParseError{pos, fmt::format("search text nested deeper than {} levels", MAX_QUERY_DEPTH)};
    return std::nullopt;
  }

  ParseError error() const {
    if (hard_error_) return *hard_error_;
    if (furthest_ >= text_.size()) {
      return ParseError{furthest_, "unexpected end of search text"};
    }
    return ParseError{furthest_, fmt::format("unexpected character at byte {}", furthest_)};
  }

  std::string_view text_;
  std::size_t furthest_ = 0;
  std::size_t terms_ = 0;
  std::optional<ParseError> hard_error_;
};

}  // namespace

core::Result<QueryNode, ParseError> parse_query(std::string_view text) {
  if (const auto bad = first_invalid_utf8(text)) {
    return std::unexpected(ParseError{*bad, fmt::format("search text is not valid UTF-8 at byte {}", *bad)});
  }
  return Parser(text).parse();
}

}  // namespace text_query

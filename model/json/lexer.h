#pragma once
// The lexer under the program's strict JSON readers: a cursor over the text with positioned
// errors, the scalar routines (numbers, strings, escapes, literals) that each consume input or
// fail, and the scan that drops a value the reader has no use for. The readers build their typed
// values on top of it.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace model::json::lexer {

struct Error {
  std::string message;
  std::size_t line = 0;  // 0: no position yet
  std::size_t column = 0;
};

template <class T>
using R = std::expected<T, Error>;
struct Unit {};

// Nesting limit of the readers that recurse.
constexpr int kMaxDepth = 128;

class Text {
 public:
  explicit Text(std::string_view s) : s_(s) {}

  int peek() const { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : -1; }
  void eat() { ++i_; }
  int next() { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_++]) : -1; }
  int whitespace() {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') break;
      ++i_;
    }
    return peek();
  }
  std::size_t index() const { return i_; }
  void set_index(std::size_t i) { i_ = i; }
  std::string_view slice(std::size_t from, std::size_t to) const { return s_.substr(from, to - from); }
  std::size_t size() const { return s_.size(); }
  char at(std::size_t i) const { return s_[i]; }

  // At the last byte consumed.
  std::unexpected<Error> error(std::string message) const {
    return std::unexpected(positioned(i_, std::move(message)));
  }
  // At the byte about to be looked at.
  std::unexpected<Error> peek_error(std::string message) const;
  // Gives a message without a position the current one.
  Error fix(Error e) const;

  int remaining_depth = kMaxDepth;

 private:
  Error positioned(std::size_t index, std::string message) const;

  std::string_view s_;
  std::size_t i_ = 0;
};

struct Number {
  enum class Kind { U64, I64, F64 } kind = Kind::U64;
  uint64_t u = 0;
  int64_t i = 0;
  double f = 0;
};

// "integer `5`", "floating point `3.0`" and so on, for the invalid-type and invalid-value messages.
std::string describe_number(const Number& n);

inline bool is_digit(int c) { return c >= '0' && c <= '9'; }

// At a '-' or a digit. A fraction, an exponent or more than 64 bits make a floating-point number;
// "-0" is one too.
R<Number> parse_number(Text& t);

// After the opening quote; the text between the quotes, unescaped and checked to be UTF-8.
R<std::string> parse_string(Text& t);

// The rest of a literal ("ull" after the 'n' of null).
R<Unit> parse_ident(Text& t, std::string_view rest);

// The error for a value of the wrong kind at the current position (the value is consumed when it
// is a scalar, so the position follows it).
Error invalid_type_here(Text& t, std::string_view expected);

// After the last element of an array: the closing bracket, or what stands in its place.
R<Unit> end_seq(Text& t);

// Whether the brackets of a skipped value count against `Text::remaining_depth`. The scan keeps
// its own stack either way, so depth never costs the caller's; the limit is for readers whose
// format caps nesting as a whole.
enum class Nesting { Limited, Unlimited };

// Scans one value of any shape to its end, checking its syntax, and drops it. Fails with
// "recursion limit exceeded" at the bracket that would go past the limit, when it counts.
R<Unit> skip_value(Text& t, Nesting nesting);

}  // namespace model::json::lexer

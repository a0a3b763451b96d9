/*
 * Reads JSON text through one Text cursor that the routines share, each starting where the last
 * one stopped. parse_number gathers digits itself and turns to to_double for what no 64-bit
 * integer holds; parse_string copies plain runs and leaves backslashes to parse_escape. skip_value
 * and invalid_type_here choose among these and parse_ident by the next byte. The caller must have
 * consumed the opening quote before parse_string and the first letter before parse_ident. A
 * failure leaves the cursor where it stopped, without rewinding.
 */
#include "model/json/lexer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "core/utf8.h"
#include "model/json/errors.h"
#include "model/json/writer.h"

namespace model::json::lexer {

// The byte being complained about is not consumed yet, so one is added to count it; the clamp
// keeps the position inside the text when the cursor is at the end.
std::unexpected<Error> Text::peek_error(std::string message) const {
  return std::unexpected(positioned(std::min(s_.size(), i_ + 1), std::move(message)));
}

Error Text::fix(Error e) const {
  if (e.line == 0) {
    const Error p = positioned(i_, {});
    e.line = p.line;
    e.column = p.column;
  }
  return e;
}

Error Text::positioned(std::size_t index, std::string message) const {
  const std::string_view before = s_.substr(0, index);
  const auto nl = before.rfind('\n');
  const std::size_t line_start = nl == std::string_view::npos ? 0 : nl + 1;
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.begin() + line_start, '\n'));
  return Error{std::move(message), line, index - line_start};
}

std::string describe_number(const Number& n) {
  switch (n.kind) {
    case Number::Kind::U64: return json::found_unsigned(n.u);
    case Number::Kind::I64: return json::found_integer(n.i);
    case Number::Kind::F64: return json::found_float(n.f);
  }
  return {};
}

namespace {

// Converts the text of a number with a fraction or an exponent (or an integer too long for 64
// bits). Magnitudes beyond the double range fail; those below it become zero.
R<double> to_double(const Text& t, std::size_t start, std::size_t end) {
  const std::string_view text = t.slice(start, end);
  double value = 0;
  // The caller has already checked the grammar, so `ptr` needs no look. from_chars accepts the
  // leading minus and ignores the locale.
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc{} && std::isfinite(value)) return value;
  if (ec != std::errc::result_out_of_range && ec != std::errc{}) return t.error("invalid number");
  // Out of range: decide between overflow and underflow from the decimal magnitude.
  std::size_t i = text[0] == '-' ? 1 : 0;
  // Power of ten of the leading nonzero digit, with the value seen as 0.d… times 10^magnitude:
  // 123.4 gives 3, 0.5 gives 0 and 0.001 gives -2.
  int64_t magnitude = 0;
  bool seen_nonzero = false;
  for (; i < text.size() && is_digit(text[i]); ++i) {
    if (text[i] != '0') seen_nonzero = true;
    if (seen_nonzero) ++magnitude;
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && is_digit(text[i]); ++i) {
      if (!seen_nonzero) {
        if (text[i] != '0')
          seen_nonzero = true;
        else
          --magnitude;
      }
    }
  }
  int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    for (; i < text.size() && is_digit(text[i]); ++i) {
      // The cap keeps a very long exponent from overflowing int64_t while leaving it large enough
      // to settle the sign of the sum below.
      exponent = std::min<int64_t>(exponent * 10 + (text[i] - '0'), int64_t{1} << 40);
    }
    if (negative) exponent = -exponent;
  }
  // Only values far outside the double range get here, so the sign of the sum is enough: 1e400
  // gives 1 + 400 and fails, 1e-400 gives 1 - 400 and becomes zero, keeping its minus sign if it
  // had one.
  if (magnitude + exponent > 0) return t.error("number out of range");
  return text[0] == '-' ? -0.0 : 0.0;
}

// The digits after the optional minus sign; `start` is where the number began.
R<Number> parse_number_rest(Text& t, bool positive, std::size_t start) {
  const int first = t.next();
  if (first == -1) return t.error("EOF while parsing a value");
  bool is_float = false;
  uint64_t significand = 0;
  if (first == '0') {
    // JSON allows no leading zeros, so "01" fails at the 1.
    if (is_digit(t.peek())) return t.peek_error("invalid number");
  } else if (first >= '1' && first <= '9') {
    significand = static_cast<uint64_t>(first - '0');
    while (is_digit(t.peek())) {
      const auto digit = static_cast<uint64_t>(t.peek() - '0');
      // Tested before multiplying, since the product could wrap. With 1844674407370955161 read so
      // far, a next digit 5 still fits and a 6 does not. The wrapped significand does no harm,
      // because a float is read again from the text.
      if (significand > (std::numeric_limits<uint64_t>::max() - digit) / 10) is_float = true;
      significand = significand * 10 + digit;
      t.eat();
    }
  } else {
    return t.error("invalid number");
  }
  if (t.peek() == '.') {
    is_float = true;
    t.eat();
    if (!is_digit(t.peek())) {
      return t.peek() == -1 ? t.peek_error("EOF while parsing a value") : t.peek_error("invalid number");
    }
    while (is_digit(t.peek())) t.eat();
  }
  if (t.peek() == 'e' || t.peek() == 'E') {
    is_float = true;
    t.eat();
    if (t.peek() == '+' || t.peek() == '-') t.eat();
    // Consumes the first exponent digit, which is required: "1e" and "1e+" both fail.
    const int c = t.next();
    if (c == -1) return t.error("EOF while parsing a value");
    if (!is_digit(c)) return t.error("invalid number");
    while (is_digit(t.peek())) t.eat();
  }
  Number n;
  if (is_float) {
    // The slice begins at `start`, before any minus sign, so the sign is part of the conversion.
    auto f = to_double(t, start, t.index());
    if (!f) return std::unexpected(f.error());
    n.kind = Number::Kind::F64;
    n.f = *f;
    return n;
  }
  if (positive) {
    n.kind = Number::Kind::U64;
    n.u = significand;
  } else if (significand == 0) {
    n.kind = Number::Kind::F64;  // negative zero is no integer
    n.f = -0.0;
  } else if (significand <= (uint64_t{1} << 63)) {
    n.kind = Number::Kind::I64;
    // Negating as unsigned also covers a magnitude of 2^63, which no positive int64_t can hold; it
    // becomes the smallest int64_t.
    n.i = static_cast<int64_t>(0 - significand);
  } else {
    // Below the int64_t range, so the value is rounded to the nearest double.
    n.kind = Number::Kind::F64;
    n.f = -static_cast<double>(significand);
  }
  return n;
}

}  // namespace

R<Number> parse_number(Text& t) {
  const std::size_t start = t.index();
  bool positive = true;
  if (t.peek() == '-') {
    t.eat();
    positive = false;
  }
  return parse_number_rest(t, positive, start);
}

namespace {

R<uint32_t> parse_hex4(Text& t) {
  if (t.index() + 4 > t.size()) {
    // With fewer than four bytes left the text counts as ended, even if a quote is among them, and
    // the error is placed at the end.
    t.set_index(t.size());
    return t.error("EOF while parsing a string");
  }
  uint32_t n = 0;
  for (int k = 0; k < 4; ++k) {
    const int c = t.next();
    uint32_t v = 0;
    if (c >= '0' && c <= '9')
      v = static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      v = static_cast<uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      v = static_cast<uint32_t>(c - 'A' + 10);
    else
      return t.error("invalid escape");
    // Each digit shifts the earlier ones up by four bits: "00e9" runs through 0, 0, 14 and ends at
    // 14 * 16 + 9 = 233.
    n = n * 16 + v;
  }
  return n;
}

// Called with the backslash already consumed; appends the decoded character to `out` as UTF-8.
R<Unit> parse_escape(Text& t, std::string& out) {
  const int c = t.next();
  switch (c) {
    case -1: return t.error("EOF while parsing a string");
    case '"': out.push_back('"'); return Unit{};
    case '\\': out.push_back('\\'); return Unit{};
    case '/': out.push_back('/'); return Unit{};
    case 'b': out.push_back('\b'); return Unit{};
    case 'f': out.push_back('\f'); return Unit{};
    case 'n': out.push_back('\n'); return Unit{};
    case 'r': out.push_back('\r'); return Unit{};
    case 't': out.push_back('\t'); return Unit{};
    case 'u': break;
    default: return t.error("invalid escape");
  }
  auto n = parse_hex4(t);
  if (!n) return std::unexpected(n.error());
  uint32_t cp = *n;
  if (cp >= 0xDC00 && cp <= 0xDFFF) return t.error("lone leading surrogate in hex escape");
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    const int b1 = t.next();
    if (b1 == -1) return t.error("EOF while parsing a string");
    if (b1 != '\\') return t.error("unexpected end of hex escape");
    const int b2 = t.next();
    if (b2 == -1) return t.error("EOF while parsing a string");
    if (b2 != 'u') return t.error("unexpected end of hex escape");
    auto low = parse_hex4(t);
    if (!low) return std::unexpected(low.error());
    if (*low < 0xDC00 || *low > 0xDFFF) return t.error("lone leading surrogate in hex escape");
    cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
  }
  core::append_utf8(out, static_cast<char32_t>(cp));
  return Unit{};
}

}  // namespace

R<std::string> parse_string(Text& t) {
  std::string out;
  // Start of the bytes not yet copied to `out`. They are appended in one piece at an escape or at
  // the closing quote.
  std::size_t run = t.index();
  while (true) {
    if (t.index() == t.size()) return t.error("EOF while parsing a string");
    // Unsigned, so that bytes from 0x80 on do not turn negative and pass for control characters
    // below.
    const auto c = static_cast<unsigned char>(t.at(t.index()));
    if (c == '"') {
      out.append(t.slice(run, t.index()));
      t.eat();
      // Checked once over the whole text, so a bad byte is reported at the closing quote, not
      // where it stands.
      if (!json::is_valid_utf8(out)) return t.error("invalid unicode code point");
      return out;
    }
    if (c == '\\') {
      out.append(t.slice(run, t.index()));
      t.eat();
      auto e = parse_escape(t, out);
      if (!e) return std::unexpected(e.error());
      // The raw escape must stay out of the next run, which therefore starts after it.
      run = t.index();
      continue;
    }
    // Eaten before the test so that the error position includes the control character.
    t.eat();
    if (c < 0x20) return t.error("control character (\\u0000-\\u001F) found while parsing a string");
  }
}

R<Unit> parse_ident(Text& t, std::string_view rest) {
  for (char expected : rest) {
    const int c = t.next();
    if (c == -1) return t.error("EOF while parsing a value");
    if (c != static_cast<unsigned char>(expected)) return t.error("expected ident");
  }
  return Unit{};
}

Error invalid_type_here(Text& t, std::string_view expected) {
  std::string found;
  switch (t.peek()) {
    case 'n': {
      t.eat();
      // A misspelt literal, like a malformed number or string below, returns its own syntax error
      // in place of the type error.
      if (auto r = parse_ident(t, "ull"); !r) return r.error();
      found = json::found_null();
      break;
    }
    case 't': {
      t.eat();
      if (auto r = parse_ident(t, "rue"); !r) return r.error();
      found = json::found_bool(true);
      break;
    }
    case 'f': {
      t.eat();
      if (auto r = parse_ident(t, "alse"); !r) return r.error();
      found = json::found_bool(false);
      break;
    }
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': {
      auto n = parse_number(t);
      if (!n) return n.error();
      found = describe_number(*n);
      break;
    }
    case '"': {
      t.eat();
      auto s = parse_string(t);
      if (!s) return s.error();
      found = json::found_string(*s);
      break;
    }
    // Brackets are not consumed, so for an array or object the position is the one just before it.
    case '[': found = json::found_sequence(); break;
    case '{': found = json::found_map(); break;
    default: return t.peek_error("expected value").error();
  }
  return t.fix(Error{json::invalid_type(found, expected)});
}

R<Unit> end_seq(Text& t) {
  switch (t.whitespace()) {
    case ']': t.eat(); return Unit{};
    case ',': {
      // Both outcomes fail; the comma is eaten only to tell "[1,]" from an array with more
      // elements than the reader takes.
      t.eat();
      if (t.whitespace() == ']') return t.peek_error("trailing comma");
      return t.peek_error("trailing characters");
    }
    case -1: return t.peek_error("EOF while parsing a list");
    default: return t.peek_error("trailing characters");
  }
}

// Each turn of the outer loop reads a scalar or an opening bracket, and the inner loop then closes
// every container that ends there. For {"a":[1]} it pushes '{', reads the key, pushes '[', reads
// 1, then pops both and returns. The cursor stops right behind the value, and what follows is left
// to the caller.
R<Unit> skip_value(Text& t, Nesting nesting) {
  // The open brackets, innermost last.
  std::vector<char> stack;
  for (;;) {
    const int c = t.whitespace();
    // Right after an opening bracket the matching closing one may follow but a comma may not.
    bool opened = false;
    switch (c) {
      case -1: return t.peek_error("EOF while parsing a value");
      case 'n':
        t.eat();
        if (auto r = parse_ident(t, "ull"); !r) return std::unexpected(r.error());
        break;
      case 't':
        t.eat();
        if (auto r = parse_ident(t, "rue"); !r) return std::unexpected(r.error());
        break;
      case 'f':
        t.eat();
        if (auto r = parse_ident(t, "alse"); !r) return std::unexpected(r.error());
        break;
      case '"': {
        t.eat();
        // Parsed in full although the result is dropped, so bad escapes and invalid UTF-8 still
        // fail.
        if (auto s = parse_string(t); !s) return std::unexpected(s.error());
        break;
      }
      case '[':
      case '{':
        // The same count as a reader that takes one level off per bracket and fails at zero.
        if (nesting == Nesting::Limited && std::cmp_greater_equal(stack.size() + 1, t.remaining_depth)) {
          // With remaining_depth at 128, 127 nested brackets pass and the next one fails.
          return t.peek_error("recursion limit exceeded");
        }
        t.eat();
        stack.push_back(static_cast<char>(c));
        opened = true;
        break;
      default:
        if (c == '-' || is_digit(c)) {
          if (auto n = parse_number(t); !n) return std::unexpected(n.error());
          break;
        }
        return t.peek_error("expected value");
    }
    // After a value (or an opening bracket): close what ends here, then find the next value.
    bool accept_comma = !opened;
    for (;;) {
      if (stack.empty()) return Unit{};
      const char frame = stack.back();
      const int p = t.whitespace();
      if (p == ',' && accept_comma) {
        t.eat();
        // Leaves only the inner loop. A value or key must come next, so the closing bracket in
        // "[1,]" is met as a missing value.
        break;
      }
      if ((p == ']' && frame == '[') || (p == '}' && frame == '{')) {
        t.eat();
        stack.pop_back();
        // The closed container was itself a value of the one around it, so a comma may follow now.
        accept_comma = true;
        continue;
      }
      if (p == -1) return t.peek_error(frame == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
      if (accept_comma) return t.peek_error(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
      break;
    }
    // Reached after '{' and after each comma inside an object; the key and colon are consumed here
    // so that the next turn starts at the member's value.
    if (stack.back() == '{') {
      const int k = t.whitespace();
      if (k == -1) return t.peek_error("EOF while parsing an object");
      if (k != '"') return t.peek_error("key must be a string");
      t.eat();
      if (auto s = parse_string(t); !s) return std::unexpected(s.error());
      const int colon = t.whitespace();
      if (colon == -1) return t.peek_error("EOF while parsing an object");
      if (colon != ':') return t.peek_error("expected `:`");
      t.eat();
    }
  }
}

}  // namespace model::json::lexer

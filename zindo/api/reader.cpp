// The strict reader of the item API's answer. It reads straight from the text into the records in
// one pass, in the manner of a streaming JSON deserializer: each value is read by the routine that
// expects it, and the values of keys that name no field are scanned (with an explicit stack, so no
// nesting depth can exhaust ours) without being kept.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <expected>
#include <limits>

#include <fmt/format.h>

#include "core/utf8.h"
#include "model/json/errors.h"
#include "model/json/writer.h"
#include "zindo/api/definitions.h"

namespace zindo::api::definitions {
namespace {

namespace json = model::json;

struct Error {
  std::string message;
  std::size_t line = 0;  // 0: no position yet
  std::size_t column = 0;
};
template <class T>
using R = std::expected<T, Error>;
struct Unit {};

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
  std::size_t size() const { return s_.size(); }
  char at(std::size_t i) const { return s_[i]; }
  std::string_view slice(std::size_t from, std::size_t to) const { return s_.substr(from, to - from); }

  // At the last byte consumed.
  std::unexpected<Error> error(std::string message) const { return std::unexpected(positioned(i_, std::move(message))); }
  // At the byte about to be looked at.
  std::unexpected<Error> peek_error(std::string message) const {
    return std::unexpected(positioned(std::min(s_.size(), i_ + 1), std::move(message)));
  }
  // Gives a message without a position the current one.
  std::unexpected<Error> fix(Error e) const {
    if (e.line == 0) {
      const Error p = positioned(i_, {});
      e.line = p.line;
      e.column = p.column;
    }
    return std::unexpected(std::move(e));
  }

 private:
  Error positioned(std::size_t index, std::string message) const {
    const std::string_view before = s_.substr(0, index);
    const auto nl = before.rfind('\n');
    const std::size_t line_start = nl == std::string_view::npos ? 0 : nl + 1;
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.begin() + line_start, '\n'));
    return Error{std::move(message), line, index - line_start};
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

// ---- Scalars ------------------------------------------------------------------------------------

struct Number {
  enum class Kind { U64, I64, F64 } kind = Kind::U64;
  uint64_t u = 0;
  int64_t i = 0;
  double f = 0;
};

std::string describe_number(const Number& n) {
  switch (n.kind) {
    case Number::Kind::U64: return json::found_unsigned(n.u);
    case Number::Kind::I64: return json::found_integer(n.i);
    case Number::Kind::F64: return json::found_float(n.f);
  }
  return {};
}

bool is_digit(int c) { return c >= '0' && c <= '9'; }

R<double> to_double(const Text& t, std::size_t start, std::size_t end) {
  const std::string_view text = t.slice(start, end);
  double value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc{} && std::isfinite(value)) return value;
  if (ec != std::errc::result_out_of_range && ec != std::errc{}) return t.error("invalid number");
  // Out of range: overflow or underflow, told apart by the decimal magnitude.
  std::size_t i = text[0] == '-' ? 1 : 0;
  int64_t magnitude = 0;
  bool seen_nonzero = false;
  for (; i < text.size() && is_digit(text[i]); ++i) {
    if (text[i] != '0') seen_nonzero = true;
    if (seen_nonzero) ++magnitude;
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && is_digit(text[i]); ++i) {
      if (!seen_nonzero) {
        if (text[i] != '0') seen_nonzero = true;
        else --magnitude;
      }
    }
  }
  int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    for (; i < text.size() && is_digit(text[i]); ++i)
      exponent = std::min<int64_t>(exponent * 10 + (text[i] - '0'), int64_t{1} << 40);
    if (negative) exponent = -exponent;
  }
  if (magnitude + exponent > 0) return t.error("number out of range");
  return text[0] == '-' ? -0.0 : 0.0;
}

// At a '-' or a digit. A fraction, an exponent or more than 64 bits make a floating-point number.
R<Number> parse_number(Text& t) {
  const std::size_t start = t.index();
  bool positive = true;
  if (t.peek() == '-') {
    t.eat();
    positive = false;
  }
  const int first = t.next();
  if (first == -1) return t.error("EOF while parsing a value");
  bool is_float = false;
  uint64_t significand = 0;
  if (first == '0') {
    if (is_digit(t.peek())) return t.peek_error("invalid number");
  } else if (first >= '1' && first <= '9') {
    significand = static_cast<uint64_t>(first - '0');
    while (is_digit(t.peek())) {
      const auto digit = static_cast<uint64_t>(t.peek() - '0');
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
    if (!is_digit(t.peek()))
      return t.peek() == -1 ? t.peek_error("EOF while parsing a value") : t.peek_error("invalid number");
    while (is_digit(t.peek())) t.eat();
  }
  if (t.peek() == 'e' || t.peek() == 'E') {
    is_float = true;
    t.eat();
    if (t.peek() == '+' || t.peek() == '-') t.eat();
    const int c = t.next();
    if (c == -1) return t.error("EOF while parsing a value");
    if (!is_digit(c)) return t.error("invalid number");
    while (is_digit(t.peek())) t.eat();
  }
  Number n;
  if (is_float) {
    auto f = to_double(t, start, t.index());
    if (!f) return std::unexpected(f.error());
    n.kind = Number::Kind::F64;
    n.f = *f;
  } else if (positive) {
    n.u = significand;
  } else if (significand == 0) {
    n.kind = Number::Kind::F64;  // "-0" is no integer
    n.f = -0.0;
  } else if (significand <= (uint64_t{1} << 63)) {
    n.kind = Number::Kind::I64;
    n.i = static_cast<int64_t>(0 - significand);
  } else {
    n.kind = Number::Kind::F64;
    n.f = -static_cast<double>(significand);
  }
  return n;
}

R<uint32_t> parse_hex4(Text& t) {
  uint32_t n = 0;
  for (int k = 0; k < 4; ++k) {
    const int c = t.next();
    if (c == -1) return t.error("EOF while parsing a string");
    uint32_t v = 0;
    if (c >= '0' && c <= '9') v = static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') v = static_cast<uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') v = static_cast<uint32_t>(c - 'A' + 10);
    else return t.error("invalid escape");
    n = n * 16 + v;
  }
  return n;
}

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

// After the opening quote.
R<std::string> parse_string(Text& t) {
  std::string out;
  std::size_t run = t.index();
  while (true) {
    if (t.index() == t.size()) return t.error("EOF while parsing a string");
    const unsigned char c = static_cast<unsigned char>(t.at(t.index()));
    if (c == '"') {
      out.append(t.slice(run, t.index()));
      t.eat();
      if (!json::is_valid_utf8(out)) return t.error("invalid unicode code point");
      return out;
    }
    if (c == '\\') {
      out.append(t.slice(run, t.index()));
      t.eat();
      if (auto e = parse_escape(t, out); !e) return std::unexpected(e.error());
      run = t.index();
      continue;
    }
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

// The wrong kind of value at the current position; a scalar is consumed first, so the position
// follows it.
std::unexpected<Error> invalid_type_here(Text& t, std::string_view expected) {
  std::string found;
  switch (t.peek()) {
    case 'n':
      t.eat();
      if (auto r = parse_ident(t, "ull"); !r) return std::unexpected(r.error());
      found = json::found_null();
      break;
    case 't':
      t.eat();
      if (auto r = parse_ident(t, "rue"); !r) return std::unexpected(r.error());
      found = json::found_bool(true);
      break;
    case 'f':
      t.eat();
      if (auto r = parse_ident(t, "alse"); !r) return std::unexpected(r.error());
      found = json::found_bool(false);
      break;
    case '-': case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
      auto n = parse_number(t);
      if (!n) return std::unexpected(n.error());
      found = describe_number(*n);
      break;
    }
    case '"': {
      t.eat();
      auto s = parse_string(t);
      if (!s) return std::unexpected(s.error());
      found = json::found_string(*s);
      break;
    }
    case '[': found = json::found_sequence(); break;
    case '{': found = json::found_map(); break;
    default: return t.peek_error("expected value");
  }
  return t.fix(Error{json::invalid_type(found, expected)});
}

// Scans one value of any shape to its end and drops it.
R<Unit> skip_value(Text& t) {
  std::vector<char> stack;
  for (;;) {
    const int c = t.whitespace();
    bool opened = false;
    switch (c) {
      case -1: return t.peek_error("EOF while parsing a value");
      case 'n': t.eat(); if (auto r = parse_ident(t, "ull"); !r) return std::unexpected(r.error()); break;
      case 't': t.eat(); if (auto r = parse_ident(t, "rue"); !r) return std::unexpected(r.error()); break;
      case 'f': t.eat(); if (auto r = parse_ident(t, "alse"); !r) return std::unexpected(r.error()); break;
      case '"': {
        t.eat();
        if (auto s = parse_string(t); !s) return std::unexpected(s.error());
        break;
      }
      case '[': case '{':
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
        break;
      }
      if ((p == ']' && frame == '[') || (p == '}' && frame == '{')) {
        t.eat();
        stack.pop_back();
        accept_comma = true;
        continue;
      }
      if (p == -1) return t.peek_error(frame == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
      if (accept_comma) return t.peek_error(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
      break;
    }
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

// ---- Typed values -------------------------------------------------------------------------------

R<std::string> read_string(Text& t) {
  const int c = t.whitespace();
  if (c == -1) return t.peek_error("EOF while parsing a value");
  if (c != '"') return invalid_type_here(t, "a string");
  t.eat();
  return parse_string(t);
}

R<bool> read_bool(Text& t) {
  const int c = t.whitespace();
  if (c == -1) return t.peek_error("EOF while parsing a value");
  if (c == 't' || c == 'f') {
    t.eat();
    if (auto r = parse_ident(t, c == 't' ? "rue" : "alse"); !r) return std::unexpected(r.error());
    return c == 't';
  }
  return invalid_type_here(t, "a boolean");
}

R<Number> read_number(Text& t, std::string_view expected) {
  const int c = t.whitespace();
  if (c == -1) return t.peek_error("EOF while parsing a value");
  if (c != '-' && !is_digit(c)) return invalid_type_here(t, expected);
  auto n = parse_number(t);
  if (!n) return std::unexpected(n.error());
  if (n->kind == Number::Kind::F64) return t.fix(Error{json::invalid_type(describe_number(*n), expected)});
  return n;
}

R<uint32_t> read_u32(Text& t) {
  auto n = read_number(t, "u32");
  if (!n) return std::unexpected(n.error());
  if (n->kind == Number::Kind::U64 && n->u <= std::numeric_limits<uint32_t>::max()) return static_cast<uint32_t>(n->u);
  return t.fix(Error{json::invalid_value(describe_number(*n), "u32")});
}

R<int64_t> read_i64(Text& t) {
  auto n = read_number(t, "i64");
  if (!n) return std::unexpected(n.error());
  if (n->kind == Number::Kind::I64) return n->i;
  if (n->u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return static_cast<int64_t>(n->u);
  return t.fix(Error{json::invalid_value(describe_number(*n), "i64")});
}

R<core::DateTime> read_datetime(Text& t) {
  const int c = t.whitespace();
  if (c == -1) return t.peek_error("EOF while parsing a value");
  if (c != '"') return invalid_type_here(t, "an RFC 3339 formatted date and time string");
  t.eat();
  auto s = parse_string(t);
  if (!s) return std::unexpected(s.error());
  auto parsed = parse_api_datetime(*s);
  if (!parsed) return t.fix(Error{std::move(parsed.error())});
  return *parsed;
}

// Null or a value.
template <class F>
auto read_optional(Text& t, F read) -> R<std::optional<typename std::invoke_result_t<F, Text&>::value_type>> {
  using V = typename std::invoke_result_t<F, Text&>::value_type;
  if (t.whitespace() == 'n') {
    t.eat();
    if (auto r = parse_ident(t, "ull"); !r) return std::unexpected(r.error());
    return std::optional<V>{};
  }
  auto v = read(t);
  if (!v) return std::unexpected(v.error());
  return std::optional<V>(std::move(*v));
}

// The position before the next element of an array, or false at its end.
R<bool> next_element(Text& t, bool& first) {
  int c = t.whitespace();
  if (c == ']') return false;
  if (c == ',' && !first) {
    t.eat();
    c = t.whitespace();
  } else if (c == -1) {
    return t.peek_error("EOF while parsing a list");
  } else {
    if (!first) return t.peek_error("expected `,` or `]`");
    first = false;
  }
  if (c == ']') return t.peek_error("trailing comma");
  if (c == -1) return t.peek_error("EOF while parsing a value");
  return true;
}

// After the last element: the closing bracket, or what stands in its place.
R<Unit> end_seq(Text& t) {
  const int c = t.whitespace();
  if (c == ']') {
    t.eat();
    return Unit{};
  }
  if (c == ',') {
    t.eat();
    if (t.whitespace() == ']') return t.peek_error("trailing comma");
    return t.peek_error("trailing characters");
  }
  if (c == -1) return t.peek_error("EOF while parsing a list");
  return t.peek_error("trailing characters");
}

template <class F>
auto read_vec(Text& t, F read) -> R<std::vector<typename std::invoke_result_t<F, Text&>::value_type>> {
  using V = typename std::invoke_result_t<F, Text&>::value_type;
  const int c = t.whitespace();
  if (c == -1) return t.peek_error("EOF while parsing a value");
  if (c != '[') return invalid_type_here(t, "a sequence");
  t.eat();
  std::vector<V> out;
  bool first = true;
  for (;;) {
    auto more = next_element(t, first);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    auto v = read(t);
    if (!v) return std::unexpected(v.error());
    out.push_back(std::move(*v));
  }
  if (auto e = end_seq(t); !e) return std::unexpected(e.error());
  return out;
}

// ---- Records ------------------------------------------------------------------------------------

template <class T>
struct Field {
  std::string_view key;
  bool nullable;
  R<Unit> (*read)(Text&, T&);
};

// Reads into `member` with `reader`.
#define QUORVEL_FIELD(T, key, nullable, member, reader)                 \
  Field<T> {                                                            \
    key, nullable, [](Text& t, T& out) -> R<Unit> {                     \
      auto v = reader(t);                                               \
      if (!v) return std::unexpected(std::move(v.error()));             \
      out.member = std::move(*v);                                       \
      return Unit{};                                                    \
    }                                                                   \
  }

template <class T, std::size_t N>
R<T> read_record(Text& t, std::string_view name, const std::array<Field<T>, N>& fields) {
  const int c = t.whitespace();
  if (c == -1) return t.peek_error("EOF while parsing a value");
  T out{};
  if (c == '[') {
    t.eat();
    bool first = true;
    for (std::size_t i = 0; i < N; ++i) {
      auto more = next_element(t, first);
      if (!more) return std::unexpected(more.error());
      if (!*more) {
        t.eat();  // the closing bracket
        return t.fix(Error{json::invalid_length(
            i, fmt::format("struct {} with {} element{}", name, N, N == 1 ? "" : "s"))});
      }
      if (auto r = fields[i].read(t, out); !r) return std::unexpected(r.error());
    }
    if (auto e = end_seq(t); !e) return std::unexpected(e.error());
    return out;
  }
  if (c != '{') return invalid_type_here(t, fmt::format("struct {}", name));
  t.eat();
  std::array<bool, N> seen{};
  bool first = true;
  for (;;) {
    int k = t.whitespace();
    if (k == '}') break;
    if (k == ',' && !first) {
      t.eat();
      k = t.whitespace();
    } else if (k == -1) {
      return t.peek_error("EOF while parsing an object");
    } else {
      if (!first) return t.peek_error("expected `,` or `}`");
      first = false;
    }
    if (k == '}') return t.peek_error("trailing comma");
    if (k == -1) return t.peek_error("EOF while parsing a value");
    if (k != '"') return t.peek_error("key must be a string");
    t.eat();
    auto key = parse_string(t);
    if (!key) return std::unexpected(key.error());
    std::size_t index = N;
    for (std::size_t i = 0; i < N; ++i)
      if (fields[i].key == *key) index = i;
    if (index < N && seen[index]) return t.fix(Error{json::duplicate_field(*key)});
    const int colon = t.whitespace();
    if (colon == -1) return t.peek_error("EOF while parsing an object");
    if (colon != ':') return t.peek_error("expected `:`");
    t.eat();
    if (index == N) {
      if (auto r = skip_value(t); !r) return std::unexpected(r.error());
      continue;
    }
    if (auto r = fields[index].read(t, out); !r) return std::unexpected(r.error());
    seen[index] = true;
  }
  t.eat();  // the closing brace
  for (std::size_t i = 0; i < N; ++i)
    if (!seen[i] && !fields[i].nullable) return t.fix(Error{json::missing_field(fields[i].key)});
  return out;
}

R<RawZindoCategoryParent> read_parent(Text& t) {
  static constexpr std::array<Field<RawZindoCategoryParent>, 1> fields{
      QUORVEL_FIELD(RawZindoCategoryParent, "name", false, name, read_string)};
  return read_record(t, "RawZindoCategoryParent", fields);
}

R<RawZindoCategory> read_category(Text& t) {
  static constexpr std::array<Field<RawZindoCategory>, 3> fields{
      QUORVEL_FIELD(RawZindoCategory, "id", false, id, read_u32),
      QUORVEL_FIELD(RawZindoCategory, "name", false, name, read_string),
      QUORVEL_FIELD(RawZindoCategory, "parent", false, parent, read_parent)};
  return read_record(t, "RawZindoCategory", fields);
}

R<std::optional<std::string>> read_optional_string(Text& t) { return read_optional(t, read_string); }
R<std::optional<int64_t>> read_optional_i64(Text& t) { return read_optional(t, read_i64); }

R<RawZindoShop> read_shop(Text& t) {
  static constexpr std::array<Field<RawZindoShop>, 3> fields{
      QUORVEL_FIELD(RawZindoShop, "name", false, name, read_string),
      QUORVEL_FIELD(RawZindoShop, "subdomain", false, subdomain, read_string),
      QUORVEL_FIELD(RawZindoShop, "thumbnail_url", true, thumbnail_url, read_optional_string)};
  return read_record(t, "RawZindoShop", fields);
}

R<RawZindoImage> read_image(Text& t) {
  static constexpr std::array<Field<RawZindoImage>, 1> fields{
      QUORVEL_FIELD(RawZindoImage, "original", false, original, read_string)};
  return read_record(t, "RawZindoImage", fields);
}

R<RawZindoTag> read_tag(Text& t) {
  static constexpr std::array<Field<RawZindoTag>, 1> fields{QUORVEL_FIELD(RawZindoTag, "name", false, name, read_string)};
  return read_record(t, "RawZindoTag", fields);
}

R<RawZindoVariationDownloadable> read_downloadable(Text& t) {
  static constexpr std::array<Field<RawZindoVariationDownloadable>, 4> fields{
      QUORVEL_FIELD(RawZindoVariationDownloadable, "name", false, name, read_string),
      QUORVEL_FIELD(RawZindoVariationDownloadable, "created_at", false, created_at, read_datetime),
      QUORVEL_FIELD(RawZindoVariationDownloadable, "updated_at", false, updated_at, read_datetime),
      QUORVEL_FIELD(RawZindoVariationDownloadable, "display_order", true, display_order, read_optional_i64)};
  return read_record(t, "RawZindoVariationDownloadable", fields);
}

R<std::vector<RawZindoVariationDownloadable>> read_downloadables(Text& t) { return read_vec(t, read_downloadable); }

R<RawZindoVariation> read_variation(Text& t) {
  static constexpr std::array<Field<RawZindoVariation>, 4> fields{
      QUORVEL_FIELD(RawZindoVariation, "id", false, id, read_u32),
      QUORVEL_FIELD(RawZindoVariation, "name", true, name, read_optional_string),
      QUORVEL_FIELD(RawZindoVariation, "type", false, type, read_string),
      QUORVEL_FIELD(RawZindoVariation, "downloadables", false, downloadables, read_downloadables)};
  return read_record(t, "RawZindoVariation", fields);
}

R<RawZindoTrack> read_track(Text& t) {
  static constexpr std::array<Field<RawZindoTrack>, 4> fields{
      QUORVEL_FIELD(RawZindoTrack, "title", false, title, read_string),
      QUORVEL_FIELD(RawZindoTrack, "artist", false, artist, read_string),
      QUORVEL_FIELD(RawZindoTrack, "album_artist", false, album_artist, read_string),
      QUORVEL_FIELD(RawZindoTrack, "track_number", false, track_number, read_i64)};
  return read_record(t, "RawZindoTrack", fields);
}

R<std::vector<RawZindoImage>> read_images(Text& t) { return read_vec(t, read_image); }
R<std::vector<RawZindoTag>> read_tags(Text& t) { return read_vec(t, read_tag); }
R<std::vector<RawZindoVariation>> read_variations(Text& t) { return read_vec(t, read_variation); }
R<std::vector<RawZindoTrack>> read_track_list(Text& t) { return read_vec(t, read_track); }
R<std::vector<std::vector<RawZindoTrack>>> read_track_lists(Text& t) { return read_vec(t, read_track_list); }
R<std::optional<std::vector<std::vector<RawZindoTrack>>>> read_tracks(Text& t) {
  return read_optional(t, read_track_lists);
}

R<RawZindoResponse> read_response(Text& t) {
  static constexpr std::array<Field<RawZindoResponse>, 11> fields{
      QUORVEL_FIELD(RawZindoResponse, "id", false, id, read_u32),
      QUORVEL_FIELD(RawZindoResponse, "name", false, name, read_string),
      QUORVEL_FIELD(RawZindoResponse, "description", false, description, read_string),
      QUORVEL_FIELD(RawZindoResponse, "published_at", false, published_at, read_datetime),
      QUORVEL_FIELD(RawZindoResponse, "is_adult", false, is_adult, read_bool),
      QUORVEL_FIELD(RawZindoResponse, "shop", false, shop, read_shop),
      QUORVEL_FIELD(RawZindoResponse, "category", false, category, read_category),
      QUORVEL_FIELD(RawZindoResponse, "images", false, images, read_images),
      QUORVEL_FIELD(RawZindoResponse, "tags", false, tags, read_tags),
      QUORVEL_FIELD(RawZindoResponse, "tracks", true, tracks, read_tracks),
      QUORVEL_FIELD(RawZindoResponse, "variations", false, variations, read_variations)};
  return read_record(t, "RawZindoResponse", fields);
}

#undef QUORVEL_FIELD

}  // namespace

core::Result<RawZindoResponse> parse_raw_zindo_response(std::string_view text) {
  Text t(text);
  auto response = read_response(t);
  if (response && t.whitespace() != -1) response = t.peek_error("trailing characters");
  if (!response) {
    const Error& e = response.error();
    return core::fail(fmt::format("{} at line {} column {}", e.message, e.line, e.column));
  }
  return std::move(*response);
}

}  // namespace zindo::api::definitions

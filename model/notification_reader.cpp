// The reader of stored notification content texts. It reads straight from the text (members in
// text order, repeated members detected, positions reported), in the manner of a streaming JSON
// deserializer: each value is read by the routine that expects it, and a value held before its tag
// is known is buffered as a small tree and read from there afterwards.
//
// Nesting is limited to 128 levels; every routine consumes input or fails, so no input can make
// the reader loop or exhaust the stack.
#include <fmt/format.h>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <expected>
#include <iterator>
#include <limits>
#include <optional>
#include <utility>

#include "model/json/errors.h"
#include "model/json/lexer.h"
#include "model/json/writer.h"
#include "model/notification.h"

namespace model::notification {
namespace {

using namespace json::lexer;

// Makes an error that has a message but no position yet. It travels up through the readers until a
// TextSource method passes it to fix.
std::unexpected<Error> custom(std::string message) { return std::unexpected(Error{std::move(message)}); }

// ---------------------------------------------------------------------------------------------
// Sources: the same readers run over the text and over a buffered value.

class TextSource;

// Walks the elements of an array whose opening bracket is already eaten. It stops in front of the
// closing bracket, which end_seq deals with afterwards.
class TextSeq {
 public:
  explicit TextSeq(Text& t) : t_(t) {}

  // The next element read by `reader`, or nullopt at the end of the array.
  template <class Reader>
  auto next(Reader&& reader) -> R<std::optional<typename std::invoke_result_t<Reader, TextSource&>::value_type>>;

 private:
  Text& t_;
  bool first_ = true;
};

// Walks the members of an object whose opening brace is already eaten. Each key from next_key must
// be followed by one next_value or skip_value, since those eat the colon and the value. Calling
// next_key twice in a row would meet the colon and fail with "expected `,` or `}`".
class TextMap {
 public:
  explicit TextMap(Text& t) : t_(t) {}

  // Gives the next key, or nullopt at the closing brace, which is left in place for end_map. An
  // error and the end of the object are thus separate outcomes.
  R<std::optional<std::string>> next_key() {
    int c = t_.whitespace();
    if (c == '}') return std::optional<std::string>{};
    // A comma is accepted only between members. In `{,` first_ is still true, so the comma is not
    // eaten and ends up as "key must be a string".
    if (c == ',' && !first_) {
      t_.eat();
      c = t_.whitespace();
    } else if (c != -1) {
      if (!first_) return t_.peek_error("expected `,` or `}`");
      first_ = false;
    } else {
      return t_.peek_error("EOF while parsing an object");
    }
    if (c == '"') {
      t_.eat();
      auto s = parse_string(t_);
      if (!s) return std::unexpected(s.error());
      return std::optional<std::string>(std::move(*s));
    }
    // A brace without a comma before it has returned above, so this one follows a comma, as in
    // {"a":1,}.
    if (c == '}') return t_.peek_error("trailing comma");
    if (c == -1) return t_.peek_error("EOF while parsing a value");
    return t_.peek_error("key must be a string");
  }

  template <class Reader>
  auto next_value(Reader&& reader) -> std::invoke_result_t<Reader, TextSource&>;

  R<Unit> skip_value();

 private:
  // Shared first step of next_value and skip_value; next_key leaves the cursor just behind the
  // key.
  R<Unit> colon() {
    const int c = t_.whitespace();
    if (c == ':') {
      t_.eat();
      return Unit{};
    }
    if (c == -1) return t_.peek_error("EOF while parsing an object");
    return t_.peek_error("expected `:`");
  }

  Text& t_;
  bool first_ = true;
};

// Eats the brace that next_key left standing. It also runs after a visitor has failed midway
// through the object; the caller then reports the visitor's error and drops this one.
R<Unit> end_map(Text& t) {
  switch (t.whitespace()) {
    case '}': t.eat(); return Unit{};
    case ',': return t.peek_error("trailing comma");
    case -1: return t.peek_error("EOF while parsing an object");
    default: return t.peek_error("trailing characters");
  }
}

// Reads one value straight from the text. It offers the same string, i64, seq, record and fix as
// ContentSource, so the reader templates further down work over either. It holds just a reference
// to the cursor, so every source made over one Text moves the same position.
class TextSource {
 public:
  explicit TextSource(Text& t) : t_(t) {}

  Text& text() { return t_; }
  Error fix(Error e) const { return t_.fix(std::move(e)); }

  R<std::string> string(std::string_view expected) {
    const int c = t_.whitespace();
    if (c == -1) return t_.peek_error("EOF while parsing a value");
    if (c != '"') return std::unexpected(invalid_type_here(t_, expected));
    t_.eat();
    auto s = parse_string(t_);
    if (!s) return std::unexpected(t_.fix(std::move(s.error())));
    return s;
  }

  // Reads a signed 64-bit integer. An F64 is refused as a wrong type, while an unsigned number
  // that is too large is a right type with an invalid value.
  R<int64_t> i64() {
    const int c = t_.whitespace();
    if (c == -1) return t_.peek_error("EOF while parsing a value");
    if (c != '-' && !is_digit(c)) return std::unexpected(invalid_type_here(t_, "i64"));
    auto n = parse_number(t_);
    if (!n) return std::unexpected(t_.fix(std::move(n.error())));
    switch (n->kind) {
      case Number::Kind::I64: return n->i;
      // A number may arrive as unsigned and is narrowed after a range check: 9223372036854775807
      // passes, 9223372036854775808 is an invalid value.
      case Number::Kind::U64:
        if (n->u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return static_cast<int64_t>(n->u);
        return std::unexpected(t_.fix(Error{json::invalid_value(json::found_unsigned(n->u), "i64")}));
      case Number::Kind::F64: break;
    }
    return std::unexpected(t_.fix(Error{json::invalid_type(json::found_float(n->f), "i64")}));
  }

  // An array read by `visit(TextSeq&)`; elements left over are "trailing characters".
  template <class Visit>
  auto seq(std::string_view expected, Visit&& visit) -> std::invoke_result_t<Visit, TextSeq&> {
    const int c = t_.whitespace();
    if (c == -1) return t_.peek_error("EOF while parsing a value");
    if (c != '[') return std::unexpected(invalid_type_here(t_, expected));
    // Counts one level of nesting on the way in. With one level left the count drops to 0 and the
    // array is refused before its bracket is eaten.
    if (--t_.remaining_depth == 0) return t_.peek_error("recursion limit exceeded");
    t_.eat();
    TextSeq access(t_);
    auto ret = visit(access);
    // Given back before the visitor's result is looked at, so success and failure leave the same
    // count for the values that follow.
    ++t_.remaining_depth;
    // The end is checked even after a failed visit, but the visitor's error is returned first
    // because it is the earlier cause.
    auto end = end_seq(t_);
    if (!ret) return std::unexpected(t_.fix(std::move(ret.error())));
    if (!end) return std::unexpected(t_.fix(std::move(end.error())));
    return ret;
  }

  // An object read by `visit_map(TextMap&)` or an array read by `visit_seq(TextSeq&)`.
  template <class VisitMap, class VisitSeq>
  auto record(std::string_view expected, VisitMap&& visit_map, VisitSeq&& visit_seq)
      -> std::invoke_result_t<VisitMap, TextMap&> {
    const int c = t_.whitespace();
    if (c == -1) return t_.peek_error("EOF while parsing a value");
    // The bracket has been seen but not eaten, so seq can look at it again and do its own depth
    // count; the level is counted once.
    if (c == '[') return seq(expected, visit_seq);
    if (c != '{') return std::unexpected(invalid_type_here(t_, expected));
    if (--t_.remaining_depth == 0) return t_.peek_error("recursion limit exceeded");
    t_.eat();
    TextMap access(t_);
    auto ret = visit_map(access);
    // Same order as in seq: restore the depth, close the object, then prefer the visitor's error
    // over the closing one.
    ++t_.remaining_depth;
    auto end = end_map(t_);
    if (!ret) return std::unexpected(t_.fix(std::move(ret.error())));
    if (!end) return std::unexpected(t_.fix(std::move(end.error())));
    return ret;
  }

 private:
  Text& t_;
};

// Defined here because it needs the complete TextSource. The result has three outcomes: an error,
// nullopt at the closing bracket, or an element.
template <class Reader>
auto TextSeq::next(Reader&& reader)
    -> R<std::optional<typename std::invoke_result_t<Reader, TextSource&>::value_type>> {
  using V = typename std::invoke_result_t<Reader, TextSource&>::value_type;
  int c = t_.whitespace();
  if (c == ']') return std::optional<V>{};
  if (c == ',' && !first_) {
    t_.eat();
    c = t_.whitespace();
  } else if (c != -1) {
    // The first element takes no comma before it and later ones require it. For `[,` the comma
    // stays uneaten and is left for the element's reader to reject.
    if (!first_) return t_.peek_error("expected `,` or `]`");
    first_ = false;
  } else {
    return t_.peek_error("EOF while parsing a list");
  }
  // Reached after a comma, as in ["a",]; a bracket without one has returned above.
  if (c == ']') return t_.peek_error("trailing comma");
  if (c == -1) return t_.peek_error("EOF while parsing a value");
  TextSource source(t_);
  auto v = reader(source);
  if (!v) return std::unexpected(std::move(v.error()));
  return std::optional<V>(std::move(*v));
}

template <class Reader>
auto TextMap::next_value(Reader&& reader) -> std::invoke_result_t<Reader, TextSource&> {
  if (auto c = colon(); !c) return std::unexpected(std::move(c.error()));
  TextSource source(t_);
  return reader(source);
}

// The qualified name is needed, since a plain skip_value would find this method. Asking for
// limited nesting holds ignored members to a depth limit as well.
R<Unit> TextMap::skip_value() {
  if (auto c = colon(); !c) return c;
  return json::lexer::skip_value(t_, Nesting::Limited);
}

// ---------------------------------------------------------------------------------------------
// A buffered value (the payload met before its tag), read the same way without positions.

struct ContentMember;

// The kind decides which field has meaning: b for Bool, number for the three numeric kinds, s, seq
// or map for the others. A fresh Content is already the value null.
struct Content {
  enum class Kind { Null, Bool, U64, I64, F64, String, Seq, Map };
  Kind kind = Kind::Null;
  bool b = false;
  Number number;
  std::string s;
  std::vector<Content> seq;
  std::vector<ContentMember> map;  // in text order, repeated keys kept
};

// Content and ContentMember contain each other. This works because std::vector may be declared
// over a type that is completed later.
struct ContentMember {
  std::string key;
  Content value;
};

// Names the value found, for the first half of an invalid-type message.
std::string describe_content(const Content& c) {
  switch (c.kind) {
    case Content::Kind::Null: return json::found_null();
    case Content::Kind::Bool: return json::found_bool(c.b);
    case Content::Kind::U64:
    case Content::Kind::I64:
    case Content::Kind::F64: return describe_number(c.number);
    case Content::Kind::String: return json::found_string(c.s);
    case Content::Kind::Seq: return json::found_sequence();
    case Content::Kind::Map: return json::found_map();
  }
  return {};
}

// Declared ahead because the two functions call each other: parse_content_value comes back here
// for each element and member value.
R<Content> parse_content(Text& t);

// Buffers one value of whatever type comes next, chosen by its first byte. Nested arrays and
// objects share the Text, so their depth adds to that of the object being read around them.
R<Content> parse_content_value(Text& t) {
  Content out;
  switch (const int c = t.whitespace()) {
    case -1: return t.peek_error("EOF while parsing a value");
    case 'n':
      t.eat();
      if (auto r = parse_ident(t, "ull"); !r) return std::unexpected(r.error());
      return out;
    case 't':
    case 'f':
      t.eat();
      // The first letter is already eaten, so only the rest of the word is matched; c still holds
      // that letter and decides the value as well.
      if (auto r = parse_ident(t, c == 't' ? "rue" : "alse"); !r) return std::unexpected(r.error());
      out.kind = Content::Kind::Bool;
      out.b = c == 't';
      return out;
    case '"': {
      t.eat();
      auto s = parse_string(t);
      if (!s) return std::unexpected(s.error());
      out.kind = Content::Kind::String;
      out.s = std::move(*s);
      return out;
    }
    case '[': {
      if (--t.remaining_depth == 0) return t.peek_error("recursion limit exceeded");
      t.eat();
      TextSeq access(t);
      // Errors break out of the loop instead of returning, so that the depth count is restored and
      // the end looked at in one place.
      R<Unit> ret = Unit{};
      while (true) {
        auto e = access.next([](TextSource& s) { return parse_content(s.text()); });
        if (!e) {
          ret = std::unexpected(std::move(e.error()));
          break;
        }
        // An empty outer result is a failed read, an empty inner optional the end of the array;
        // hence the two stars needed to reach the element.
        if (!*e) break;
        out.seq.push_back(std::move(**e));
      }
      ++t.remaining_depth;
      auto end = end_seq(t);
      if (!ret) return std::unexpected(std::move(ret.error()));
      if (!end) return std::unexpected(std::move(end.error()));
      out.kind = Content::Kind::Seq;
      return out;
    }
    case '{': {
      if (--t.remaining_depth == 0) return t.peek_error("recursion limit exceeded");
      t.eat();
      TextMap access(t);
      R<Unit> ret = Unit{};
      while (true) {
        auto key = access.next_key();
        if (!key) {
          ret = std::unexpected(std::move(key.error()));
          break;
        }
        if (!*key) break;
        auto value = access.next_value([](TextSource& s) { return parse_content(s.text()); });
        if (!value) {
          ret = std::unexpected(std::move(value.error()));
          break;
        }
        // Repeated keys are all stored, so read_details can still report a duplicate field when it
        // reads the buffered payload.
        out.map.push_back(ContentMember{std::move(**key), std::move(*value)});
      }
      ++t.remaining_depth;
      auto end = end_map(t);
      if (!ret) return std::unexpected(std::move(ret.error()));
      if (!end) return std::unexpected(std::move(end.error()));
      out.kind = Content::Kind::Map;
      return out;
    }
    default: {
      // Only a minus sign or a digit can begin a number, and every other kind of value has its own
      // case above.
      if (c != '-' && !is_digit(c)) return t.peek_error("expected value");
      auto n = parse_number(t);
      if (!n) return std::unexpected(n.error());
      out.number = *n;
      // The numeric kind is kept as it was parsed, so a later i64 read can make the same range and
      // type decisions as a read from the text.
      out.kind = n->kind == Number::Kind::U64   ? Content::Kind::U64
                 : n->kind == Number::Kind::I64 ? Content::Kind::I64
                                                : Content::Kind::F64;
      return out;
    }
  }
}

// Passes each error through fix at the innermost value that failed, before the enclosing arrays
// and objects unwind and call end_seq or end_map.
R<Content> parse_content(Text& t) {
  auto r = parse_content_value(t);
  if (!r) return std::unexpected(t.fix(std::move(r.error())));
  return r;
}

class ContentSource;

// Walks a buffered array by index. It refers to the vector inside a Content, which has to outlive
// it. The two counters let ContentSource::seq notice elements that the visitor left unread.
class ContentSeq {
 public:
  explicit ContentSeq(const std::vector<Content>& items) : items_(items) {}

  template <class Reader>
  auto next(Reader&& reader) -> R<std::optional<typename std::invoke_result_t<Reader, ContentSource&>::value_type>>;

  std::size_t consumed() const { return pos_; }
  std::size_t remaining() const { return items_.size() - pos_; }

 private:
  const std::vector<Content>& items_;
  std::size_t pos_ = 0;
};

// Walks buffered members in text order. Unlike in TextMap, next_key does not advance: the index
// moves in next_value or skip_value, so a loop that calls neither would see the same key forever.
class ContentMap {
 public:
  explicit ContentMap(const std::vector<ContentMember>& entries) : entries_(entries) {}

  R<std::optional<std::string>> next_key() {
    if (pos_ == entries_.size()) return std::optional<std::string>{};
    return std::optional<std::string>(entries_[pos_].key);
  }
  template <class Reader>
  auto next_value(Reader&& reader) -> std::invoke_result_t<Reader, ContentSource&>;
  R<Unit> skip_value() {
    ++pos_;
    return Unit{};
  }

 private:
  const std::vector<ContentMember>& entries_;
  std::size_t pos_ = 0;
};

// Wording for the length message: 1 gives "1 element in sequence", 2 gives "2 elements in
// sequence".
std::string expected_in_seq(std::size_t n) {
  return n == 1 ? std::string("1 element in sequence") : fmt::format("{} elements in sequence", n);
}

// Reads one buffered value with the same interface as TextSource. It keeps a reference to the
// Content and copies strings out of it, so the tree stays unchanged.
class ContentSource {
 public:
  explicit ContentSource(const Content& c) : c_(c) {}

  // Buffered values keep no position, so the error goes back as it came. It reaches the text's own
  // fix later, in the TextSource::record call that runs visit_object.
  Error fix(Error e) const { return e; }

  R<std::string> string(std::string_view expected) {
    if (c_.kind == Content::Kind::String) return c_.s;
    return custom(json::invalid_type(describe_content(c_), expected));
  }

  R<int64_t> i64() {
    if (c_.kind == Content::Kind::I64) return c_.number.i;
    if (c_.kind == Content::Kind::U64) {
      // The same limit as for text: an unsigned value up to 9223372036854775807 is converted, a
      // larger one is an invalid value.
      if (c_.number.u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return static_cast<int64_t>(c_.number.u);
      }
      return custom(json::invalid_value(json::found_unsigned(c_.number.u), "i64"));
    }
    return custom(json::invalid_type(describe_content(c_), "i64"));
  }

  // Elements left over are an invalid length counted against those read.
  template <class Visit>
  auto seq(std::string_view expected, Visit&& visit) -> std::invoke_result_t<Visit, ContentSeq&> {
    if (c_.kind != Content::Kind::Seq) return custom(json::invalid_type(describe_content(c_), expected));
    ContentSeq access(c_.seq);
    auto ret = visit(access);
    if (!ret) return ret;
    // Runs after a successful visit. For a buffered pair payload [7,["a"],true] two elements are
    // consumed and one remains, so the message reports length 3 against "2 elements in sequence".
    if (access.remaining() != 0) {
      return custom(json::invalid_length(access.consumed() + access.remaining(), expected_in_seq(access.consumed())));
    }
    return ret;
  }

  template <class VisitMap, class VisitSeq>
  auto record(std::string_view expected, VisitMap&& visit_map, VisitSeq&& visit_seq)
      -> std::invoke_result_t<VisitMap, ContentMap&> {
    if (c_.kind == Content::Kind::Seq) return seq(expected, visit_seq);
    if (c_.kind != Content::Kind::Map) return custom(json::invalid_type(describe_content(c_), expected));
    ContentMap access(c_.map);
    // No check for leftovers is needed here: the map visitor in read_details succeeds only after
    // next_key has reported the end.
    return visit_map(access);
  }

 private:
  const Content& c_;
};

template <class Reader>
auto ContentSeq::next(Reader&& reader)
    -> R<std::optional<typename std::invoke_result_t<Reader, ContentSource&>::value_type>> {
  using V = typename std::invoke_result_t<Reader, ContentSource&>::value_type;
  if (pos_ == items_.size()) return std::optional<V>{};
  // The index moves as the element is handed out, so consumed counts it and the next call goes on
  // to the following one.
  ContentSource source(items_[pos_++]);
  auto v = reader(source);
  if (!v) return std::unexpected(std::move(v.error()));
  return std::optional<V>(std::move(*v));
}

template <class Reader>
auto ContentMap::next_value(Reader&& reader) -> std::invoke_result_t<Reader, ContentSource&> {
  ContentSource source(entries_[pos_++].value);
  return reader(source);
}

// ---------------------------------------------------------------------------------------------
// The readers of the content's parts, over either source.

enum class Tag { Raw, ExternalLink, LatestDownloadableAvailable, DownloadFailed };

// Wording for error messages. The Expected texts go with a value of the wrong JSON type, the Count
// texts with an array that is too short; this one serves both purposes.
constexpr std::string_view kEnumExpected = "adjacently tagged enum NotificationContent";
constexpr std::string_view kLatestExpected = "tuple variant NotificationContent::LatestDownloadableAvailable";
constexpr std::string_view kLatestCount =
    "tuple variant NotificationContent::LatestDownloadableAvailable with 2 elements";
constexpr std::string_view kFailedExpected = "tuple variant NotificationContent::DownloadFailed";
constexpr std::string_view kFailedCount = "tuple variant NotificationContent::DownloadFailed with 2 elements";
constexpr std::string_view kDetailsExpected = "struct DownloadFailedDetails";
constexpr std::string_view kDetailsCount = "struct DownloadFailedDetails with 2 elements";

template <class Src>
R<std::string> read_text(Src& src) {
  return src.string("a string");
}

template <class Src>
R<int64_t> read_i64(Src& src) {
  return src.i64();
}

template <class Src>
R<Tag> parse_notification_content_tag(Src& src) {
  auto s = src.string("variant identifier");
  if (!s) return std::unexpected(std::move(s.error()));
  // The table index is cast to Tag, so the enum and kNotificationContentTags must keep the same
  // order: "externalLink" is found at index 1 and becomes Tag::ExternalLink. The comparison is
  // exact, including case.
  for (std::size_t i = 0; i < std::size(kNotificationContentTags); ++i) {
    if (*s == kNotificationContentTags[i]) return static_cast<Tag>(i);
  }
  return std::unexpected(src.fix(Error{json::unknown_variant(*s, kNotificationContentTags)}));
}

// Reads an array of strings. An empty array gives an empty vector, and one element that is not a
// string fails the whole read.
template <class Src>
R<std::vector<std::string>> read_names(Src& src) {
  return src.seq("a sequence", [](auto& seq) -> R<std::vector<std::string>> {
    std::vector<std::string> out;
    while (true) {
      auto e = seq.next([](auto& s) { return read_text(s); });
      if (!e) return std::unexpected(std::move(e.error()));
      if (!*e) return out;
      out.push_back(std::move(**e));
    }
  });
}

// Reads the details from an object with its members in either order, or from the array form
// [filename, error]. Both visitors take their access object as auto, so they serve text and
// buffered values alike.
template <class Src>
R<DownloadFailedDetails> read_details(Src& src) {
  return src.record(
      kDetailsExpected,
      [](auto& map) -> R<DownloadFailedDetails> {
        // Optionals keep a missing member apart from an empty one: "" counts as present.
        std::optional<std::string> filename;
        std::optional<std::string> error;
        while (true) {
          auto key = map.next_key();
          if (!key) return std::unexpected(std::move(key.error()));
          if (!*key) break;
          std::optional<std::string>* slot = nullptr;
          if (**key == "filename")
            slot = &filename;
          else if (**key == "error")
            slot = &error;
          // Unknown names are skipped, but their value still has to be passed over before the next
          // key can be read.
          if (slot == nullptr) {
            if (auto r = map.skip_value(); !r) return std::unexpected(std::move(r.error()));
            continue;
          }
          // Checked before the value is read, so a repeated name is reported even if its second
          // value has the wrong type.
          if (*slot) return custom(json::duplicate_field(**key));
          auto v = map.next_value([](auto& s) { return read_text(s); });
          if (!v) return std::unexpected(std::move(v.error()));
          *slot = std::move(*v);
        }
        // With both members absent the message names filename, as it is tested first.
        if (!filename) return custom(json::missing_field("filename"));
        if (!error) return custom(json::missing_field("error"));
        return DownloadFailedDetails{std::move(*filename), std::move(*error)};
      },
      [](auto& seq) -> R<DownloadFailedDetails> {
        // In the array form position decides the field. [] reports length 0 and ["f"] length 1;
        // elements beyond the second are left for seq to reject.
        auto filename = seq.next([](auto& s) { return read_text(s); });
        if (!filename) return std::unexpected(std::move(filename.error()));
        if (!*filename) return custom(json::invalid_length(0, kDetailsCount));
        auto error = seq.next([](auto& s) { return read_text(s); });
        if (!error) return std::unexpected(std::move(error.error()));
        if (!*error) return custom(json::invalid_length(1, kDetailsCount));
        return DownloadFailedDetails{std::move(**filename), std::move(**error)};
      });
}

// A pair payload: the variation id, then the second element read by `second`.
template <class Src, class Second>
auto read_pair(Src& src, std::string_view expected, std::string_view count, Second&& second)
    -> R<std::pair<int64_t, typename std::invoke_result_t<Second, ContentSource&>::value_type>> {
  using V = typename std::invoke_result_t<Second, ContentSource&>::value_type;
  // V was worked out with ContentSource even when the text is being read, so `second` has to give
  // the same value type for both sources. [] reports length 0, [7] reports length 1, and a third
  // element is left to the source's seq.
  return src.seq(expected, [&](auto& seq) -> R<std::pair<int64_t, V>> {
    auto id = seq.next([](auto& s) { return read_i64(s); });
    if (!id) return std::unexpected(std::move(id.error()));
    if (!*id) return custom(json::invalid_length(0, count));
    auto value = seq.next(second);
    if (!value) return std::unexpected(std::move(value.error()));
    if (!*value) return custom(json::invalid_length(1, count));
    return std::pair<int64_t, V>(**id, std::move(**value));
  });
}

template <class Src>
R<NotificationContent> visit_latest_downloadable_available(Src& src) {
  auto p = read_pair(src, kLatestExpected, kLatestCount, [](auto& s) { return read_names(s); });
  if (!p) return std::unexpected(std::move(p.error()));
  return NotificationContent::latest_downloadable_available(p->first, std::move(p->second));
}

template <class Src>
R<NotificationContent> visit_download_failed(Src& src) {
  auto p = read_pair(src, kFailedExpected, kFailedCount, [](auto& s) { return read_details(s); });
  if (!p) return std::unexpected(std::move(p.error()));
  return NotificationContent::download_failed(p->first, std::move(p->second));
}

// Reads the payload that belongs to an already known tag. It runs on the text when the tag came
// first, and on the buffered tree otherwise.
template <class Src>
R<NotificationContent> parse_notification_content_variant(Src& src, Tag tag) {
  switch (tag) {
    case Tag::Raw: {
      auto s = read_text(src);
      if (!s) return std::unexpected(std::move(s.error()));
      return NotificationContent::raw(std::move(*s));
    }
    case Tag::ExternalLink: {
      auto s = read_text(src);
      if (!s) return std::unexpected(std::move(s.error()));
      return NotificationContent::external_link(std::move(*s));
    }
    case Tag::LatestDownloadableAvailable: return visit_latest_downloadable_available(src);
    case Tag::DownloadFailed: return visit_download_failed(src);
  }
  // Every Tag value returns inside the switch; this gives the function a result on the path past
  // it.
  return custom("unreachable");
}

// None stands for the end of the object.
enum class Member { None, Type, Data };

// The next "type" or "data" member, skipping every other one.
R<Member> next_relevant(TextMap& map) {
  // Each round returns, fails or skips a whole member, so the loop ends with the object at the
  // latest.
  while (true) {
    auto key = map.next_key();
    if (!key) return std::unexpected(std::move(key.error()));
    if (!*key) return Member::None;
    if (**key == "type") return Member::Type;
    if (**key == "data") return Member::Data;
    if (auto r = map.skip_value(); !r) return std::unexpected(std::move(r.error()));
  }
}

// After the payload: only other members may follow.
R<Unit> rest_of_object(TextMap& map) {
  // One call is enough: next_relevant skips the unknown members itself and answers None only at
  // the closing brace. A second "type" or "data" is therefore a duplicate.
  auto m = next_relevant(map);
  if (!m) return std::unexpected(std::move(m.error()));
  if (*m == Member::Type) return custom(json::duplicate_field("type"));
  if (*m == Member::Data) return custom(json::duplicate_field("data"));
  return Unit{};
}

// Reads the object form along one of two paths. With "type" first, the payload is read from the
// text directly into its variant. With "data" first, as in {"data":"x","type":"raw"}, the payload
// is buffered and read from the tree once the tag is known.
R<NotificationContent> visit_object(TextMap& map) {
  auto first = next_relevant(map);
  if (!first) return std::unexpected(std::move(first.error()));
  if (*first == Member::None) return custom(json::missing_field("type"));

  // A placeholder, as the result type needs some value; both branches overwrite it or return.
  R<NotificationContent> ret = custom("unreachable");
  if (*first == Member::Type) {
    auto tag = map.next_value([](TextSource& s) { return parse_notification_content_tag(s); });
    if (!tag) return std::unexpected(std::move(tag.error()));
    auto second = next_relevant(map);
    if (!second) return std::unexpected(std::move(second.error()));
    if (*second == Member::Type) return custom(json::duplicate_field("type"));
    if (*second == Member::None) return custom(json::missing_field("data"));
    ret = map.next_value([&](TextSource& s) { return parse_notification_content_variant(s, *tag); });
  } else {
    // The payload can't be checked against a variant yet, only for being well-formed JSON. With
    // {"data":5,"type":"other"} the error is thus the unknown variant and not the number.
    auto held = map.next_value([](TextSource& s) { return parse_content(s.text()); });
    if (!held) return std::unexpected(std::move(held.error()));
    auto second = next_relevant(map);
    if (!second) return std::unexpected(std::move(second.error()));
    if (*second == Member::Data) return custom(json::duplicate_field("data"));
    if (*second == Member::None) return custom(json::missing_field("type"));
    auto tag = map.next_value([](TextSource& s) { return parse_notification_content_tag(s); });
    if (!tag) return std::unexpected(std::move(tag.error()));
    // The source refers to the held tree, which lives until the end of this branch and so outlasts
    // the read.
    ContentSource source(*held);
    ret = parse_notification_content_variant(source, *tag);
  }
  if (!ret) return ret;
  // The payload is returned only once the rest of the object has been read, so
  // {"type":"raw","data":"x","type":"raw"} fails as a duplicate field despite its good payload.
  if (auto r = rest_of_object(map); !r) return std::unexpected(std::move(r.error()));
  return ret;
}

// Reads the array form, such as ["raw","x"]. The tag has to come first here, so nothing is
// buffered. [] reports length 0, ["raw"] length 1, and a third element is rejected when the source
// closes the array.
R<NotificationContent> visit_array(TextSeq& seq) {
  auto tag = seq.next([](TextSource& s) { return parse_notification_content_tag(s); });
  if (!tag) return std::unexpected(std::move(tag.error()));
  if (!*tag) return custom(json::invalid_length(0, kEnumExpected));
  auto payload = seq.next([&](TextSource& s) { return parse_notification_content_variant(s, **tag); });
  if (!payload) return std::unexpected(std::move(payload.error()));
  if (!*payload) return custom(json::invalid_length(1, kEnumExpected));
  return std::move(**payload);
}

std::string format_error(const Error& e) {
  if (e.line == 0) return e.message;
  return fmt::format("{} at line {} column {}", e.message, e.line, e.column);
}

}  // namespace

core::Result<NotificationContent> parse_notification_content(std::string_view text) {
  Text t(text);
  TextSource source(t);
  // The record call chooses visit_object or visit_array by the first byte and refuses any other
  // kind of value.
  auto content = source.record(kEnumExpected, visit_object, visit_array);
  if (!content) return core::fail(format_error(content.error()));
  // Only whitespace may follow the value, so `["raw","x"] 1` fails here. peek_error gives a
  // std::unexpected, from which the Error is taken out for formatting.
  if (t.whitespace() != -1) return core::fail(format_error(t.peek_error("trailing characters").error()));
  return std::move(*content);
}

}  // namespace model::notification

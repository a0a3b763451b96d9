// The strict reader of the item API's answer. It reads straight from the text into the records in
// one pass, in the manner of a streaming JSON deserializer: each value is read by the routine that
// expects it, and the values of keys that name no field are scanned without being kept, at any
// depth.
#include <algorithm>
#include <array>
#include <expected>
#include <limits>

#include <fmt/format.h>

#include "model/json/errors.h"
#include "model/json/lexer.h"
#include "zindo/api/definitions.h"

namespace zindo::api::definitions {
namespace {

namespace json = model::json;

using namespace json::lexer;

// The wrong kind of value at the current position.
std::unexpected<Error> wrong_type(Text& t, std::string_view expected) {
  return std::unexpected(json::lexer::invalid_type_here(t, expected));
}

// ---- Typed values -------------------------------------------------------------------------------

R<std::string> read_string(Text& t) {
  // whitespace() hands back the next significant character without taking it, so the opening quote
  // is eaten here and parse_string starts just behind it. End of input is told apart from a wrong
  // type and has its own message.
  const int c = t.whitespace();
  if (c == -1) return t.peek_error("EOF while parsing a value");
  if (c != '"') return wrong_type(t, "a string");
  t.eat();
  return parse_string(t);
}

// The first letter alone decides between the two literals and parse_ident then demands the rest,
// so "tru" fails instead of counting as another type. The result comes from that letter, still
// held in c.
R<bool> read_bool(Text& t) {
  const int c = t.whitespace();
  if (c == -1) return t.peek_error("EOF while parsing a value");
  if (c == 't' || c == 'f') {
    t.eat();
    if (auto r = parse_ident(t, c == 't' ? "rue" : "alse"); !r) return std::unexpected(r.error());
    return c == 't';
  }
  return wrong_type(t, "a boolean");
}

// Shared front of the integer readers. A number the lexer classes as F64 is refused here as a
// wrong type, so the callers only have to check the range of the integer kinds and report a bad
// range as a wrong value.
R<Number> read_number(Text& t, std::string_view expected) {
  const int c = t.whitespace();
  if (c == -1) return t.peek_error("EOF while parsing a value");
  if (c != '-' && !is_digit(c)) return wrong_type(t, expected);
  auto n = parse_number(t);
  if (!n) return std::unexpected(n.error());
  if (n->kind == Number::Kind::F64)
    return std::unexpected(t.fix(Error{json::invalid_type(describe_number(*n), expected)}));
  return n;
}

// Only the U64 kind can pass, up to and including 4294967295. With 4294967296, or with a number of
// the I64 kind, the error is an invalid value and not an invalid type.
R<uint32_t> read_u32(Text& t) {
  auto n = read_number(t, "u32");
  if (!n) return std::unexpected(n.error());
  if (n->kind == Number::Kind::U64 && n->u <= std::numeric_limits<uint32_t>::max()) return static_cast<uint32_t>(n->u);
  return std::unexpected(t.fix(Error{json::invalid_value(describe_number(*n), "u32")}));
}

// The I64 kind fits as it is. The other integer kind is compared while still unsigned, because a
// cast first could turn a too large number negative: 9223372036854775807 passes and
// 9223372036854775808 is refused.
R<int64_t> read_i64(Text& t) {
  auto n = read_number(t, "i64");
  if (!n) return std::unexpected(n.error());
  if (n->kind == Number::Kind::I64) return n->i;
  if (n->u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return static_cast<int64_t>(n->u);
  return std::unexpected(t.fix(Error{json::invalid_value(describe_number(*n), "i64")}));
}

// The string is decoded completely before the date parser sees it, so JSON escapes are already
// resolved. That parser reports plain text, which is wrapped in an Error here to get a position
// like the other failures.
R<core::DateTime> read_datetime(Text& t) {
  const int c = t.whitespace();
  if (c == -1) return t.peek_error("EOF while parsing a value");
  if (c != '"') return wrong_type(t, "an RFC 3339 formatted date and time string");
  t.eat();
  auto s = parse_string(t);
  if (!s) return std::unexpected(s.error());
  auto parsed = parse_api_datetime(*s);
  if (!parsed) return std::unexpected(t.fix(Error{std::move(parsed.error())}));
  return *parsed;
}

// Null or a value.
template <class F>
auto read_optional(Text& t, F read) -> R<std::optional<typename std::invoke_result_t<F, Text&>::value_type>> {
  using V = typename std::invoke_result_t<F, Text&>::value_type;
  // One character settles it: no reader used with this function accepts a value starting with "n",
  // so from here on the text must be exactly null. End of input also falls through, and the inner
  // reader reports it.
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
  // Takes the comma between elements but leaves the closing bracket unread for the caller. For
  // [1,2] the first call stops at 1, the second eats the comma and stops at 2, the third sees the
  // bracket and answers false. In [,1] the leading comma is not eaten; the element's reader meets
  // it and fails.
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
  // Reached with a bracket only after a comma was eaten, as in [1,], since a bracket in first
  // place has already ended the array above. The end of input checked next likewise means the text
  // stops right after a comma.
  if (c == ']') return t.peek_error("trailing comma");
  if (c == -1) return t.peek_error("EOF while parsing a value");
  return true;
}

// The element type follows from what the reader returns, so the same loop serves records and
// nested lists. An empty array gives an empty vector, null is a wrong type, and the first bad
// element discards everything collected so far.
template <class F>
auto read_vec(Text& t, F read) -> R<std::vector<typename std::invoke_result_t<F, Text&>::value_type>> {
  using V = typename std::invoke_result_t<F, Text&>::value_type;
  const int c = t.whitespace();
  if (c == -1) return t.peek_error("EOF while parsing a value");
  if (c != '[') return wrong_type(t, "a sequence");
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
  // next_element saw the bracket without eating it; this call consumes it. Without it the
  // enclosing value would meet a stray bracket.
  if (auto e = end_seq(t); !e) return std::unexpected(e.error());
  return out;
}

// ---- Records ------------------------------------------------------------------------------------

template <class T>
struct Field {
  // Compared with the decoded key, exactly and with case. The keys within one table must differ.
  std::string_view key;
  // Tells only whether the key may be absent from an object. Accepting an explicit null is up to
  // the reader, so a nullable entry needs an optional member and an optional reader together.
  bool nullable;
  // A plain function pointer, which works because the lambdas of the macro capture nothing; this
  // also lets the tables be constexpr.
  R<Unit> (*read)(Text&, T&);
};

// Reads into `member` with `reader`.
// NOLINTBEGIN(bugprone-macro-parentheses): T is a type here, which cannot take parentheses
#define QUORVEL_FIELD(T, key, nullable, member, reader)     \
  Field<T> {                                                \
    key, nullable, [](Text& t, T& out) -> R<Unit> {         \
      auto v = reader(t);                                   \
      if (!v) return std::unexpected(std::move(v.error())); \
      out.member = std::move(*v);                           \
      return Unit{};                                        \
    }                                                       \
  }
// NOLINTEND(bugprone-macro-parentheses)

template <class T, std::size_t N>
R<T> read_record(Text& t, std::string_view name, const std::array<Field<T>, N>& fields) {
  // A record may come as an object, matched by key, or as an array, matched by position. The order
  // of a table is therefore part of the accepted format: moving an entry changes which array
  // element fills which member.
  const int c = t.whitespace();
  if (c == -1) return t.peek_error("EOF while parsing a value");
  T out{};
  if (c == '[') {
    t.eat();
    bool first = true;
    // In the positional form each field needs an element, nullable ones included, which then have
    // to be written as null. A shop given as ["a","b"] stops at i = 2 and reports length 2 against
    // "struct RawZindoShop with 3 elements".
    for (std::size_t i = 0; i < N; ++i) {
      auto more = next_element(t, first);
      if (!more) return std::unexpected(more.error());
      if (!*more) {
        t.eat();  // the closing bracket
        return std::unexpected(t.fix(
            Error{json::invalid_length(i, fmt::format("struct {} with {} element{}", name, N, N == 1 ? "" : "s"))}));
      }
      if (auto r = fields[i].read(t, out); !r) return std::unexpected(r.error());
    }
    // Once the last field is filled, the array has to close; surplus elements are not skipped the
    // way unknown keys are.
    if (auto e = end_seq(t); !e) return std::unexpected(e.error());
    return out;
  }
  if (c != '{') return wrong_type(t, fmt::format("struct {}", name));
  t.eat();
  // One flag per table entry, used during the loop to catch a repeated key and after it to find
  // the missing ones.
  std::array<bool, N> seen{};
  bool first = true;
  for (;;) {
    // Same comma handling as next_element, with the messages for objects. A leading comma, as in
    // {,"a":1}, passes this step and is then refused because a key must be a string.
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
    // N stands for a key that names no field; any smaller value is a position in the table.
    std::size_t index = N;
    for (std::size_t i = 0; i < N; ++i)
      if (fields[i].key == *key) index = i;
    // Checked before the colon, so the second value of a repeated field is never read. Repeated
    // unknown keys are not tracked and pass.
    if (index < N && seen[index]) return std::unexpected(t.fix(Error{json::duplicate_field(*key)}));
    const int colon = t.whitespace();
    if (colon == -1) return t.peek_error("EOF while parsing an object");
    if (colon != ':') return t.peek_error("expected `:`");
    t.eat();
    if (index == N) {
      // The value is dropped, but it is still scanned as JSON and a failure in it fails the whole
      // record.
      if (auto r = skip_value(t, Nesting::Unlimited); !r) return std::unexpected(r.error());
      continue;
    }
    if (auto r = fields[index].read(t, out); !r) return std::unexpected(r.error());
    seen[index] = true;
  }
  t.eat();  // the closing brace
  // Runs only after the closing brace, so an error inside the object is reported ahead of a
  // missing field. The first gap in table order is named: for an empty object in place of a shop
  // it is "name". An absent nullable field keeps the empty optional from T{}.
  for (std::size_t i = 0; i < N; ++i)
    if (!seen[i] && !fields[i].nullable) return std::unexpected(t.fix(Error{json::missing_field(fields[i].key)}));
  return out;
}

R<RawZindoCategoryParent> read_parent(Text& t) {
  static constexpr std::array<Field<RawZindoCategoryParent>, 1> fields{
      QUORVEL_FIELD(RawZindoCategoryParent, "name", false, name, read_string)};
  return read_record(t, "RawZindoCategoryParent", fields);
}

// The parent is itself a required record; its reader fits the table like that of a simple value,
// and this is how records nest.
R<RawZindoCategory> read_category(Text& t) {
  static constexpr std::array<Field<RawZindoCategory>, 3> fields{
      QUORVEL_FIELD(RawZindoCategory, "id", false, id, read_u32),
      QUORVEL_FIELD(RawZindoCategory, "name", false, name, read_string),
      QUORVEL_FIELD(RawZindoCategory, "parent", false, parent, read_parent)};
  return read_record(t, "RawZindoCategory", fields);
}

// The table macro calls its reader with the text alone, so each use of the templates gets a named
// wrapper such as this one.
R<std::optional<std::string>> read_optional_string(Text& t) { return read_optional(t, read_string); }
R<std::optional<int64_t>> read_optional_i64(Text& t) { return read_optional(t, read_i64); }

// A missing thumbnail_url and a null one end up the same, as an empty optional.
R<RawZindoShop> read_shop(Text& t) {
  static constexpr std::array<Field<RawZindoShop>, 3> fields{
      QUORVEL_FIELD(RawZindoShop, "name", false, name, read_string),
      QUORVEL_FIELD(RawZindoShop, "subdomain", false, subdomain, read_string),
      QUORVEL_FIELD(RawZindoShop, "thumbnail_url", true, thumbnail_url, read_optional_string)};
  return read_record(t, "RawZindoShop", fields);
}

// An image is a record and not a bare string: {"original":"x"} and the positional ["x"] are
// accepted, "x" alone is not.
R<RawZindoImage> read_image(Text& t) {
  static constexpr std::array<Field<RawZindoImage>, 1> fields{
      QUORVEL_FIELD(RawZindoImage, "original", false, original, read_string)};
  return read_record(t, "RawZindoImage", fields);
}

R<RawZindoTag> read_tag(Text& t) {
  static constexpr std::array<Field<RawZindoTag>, 1> fields{
      QUORVEL_FIELD(RawZindoTag, "name", false, name, read_string)};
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

// Any string is accepted as the type; nothing is filtered at this stage. The downloadables key is
// required, though its array may be empty.
R<RawZindoVariation> read_variation(Text& t) {
  static constexpr std::array<Field<RawZindoVariation>, 4> fields{
      QUORVEL_FIELD(RawZindoVariation, "id", false, id, read_u32),
      QUORVEL_FIELD(RawZindoVariation, "name", true, name, read_optional_string),
      QUORVEL_FIELD(RawZindoVariation, "type", false, type, read_string),
      QUORVEL_FIELD(RawZindoVariation, "downloadables", false, downloadables, read_downloadables)};
  return read_record(t, "RawZindoVariation", fields);
}

// The track number has no lower bound here, so zero and negative numbers pass.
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
// Two levels of lists: [[a,b],[c]] gives two inner vectors, with two tracks and one. Null is
// allowed only for the outer list, through read_tracks; a null inner list fails as not being a
// sequence.
R<std::vector<std::vector<RawZindoTrack>>> read_track_lists(Text& t) { return read_vec(t, read_track_list); }
R<std::optional<std::vector<std::vector<RawZindoTrack>>>> read_tracks(Text& t) {
  return read_optional(t, read_track_lists);
}

// Only tracks may be left out. The lists of images, tags and variations may be empty but their
// keys must be there.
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
  // Looks past the record only when it was read without error, so the first violation is the one
  // reported. Whitespace may follow; anything else replaces the good result with an error.
  if (response && t.whitespace() != -1) response = t.peek_error("trailing characters");
  if (!response) {
    const Error& e = response.error();
    return core::fail(fmt::format("{} at line {} column {}", e.message, e.line, e.column));
  }
  return std::move(*response);
}

}  // namespace zindo::api::definitions

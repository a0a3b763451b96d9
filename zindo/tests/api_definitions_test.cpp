/*
 * Pins down how an item answer is read and converted. Many cases take the full object built by
 * answer(), change one part of it and pass it through error_of(), which reduces a parse to "ok" or
 * its message, so that wording and position are compared exactly. What parses goes on to
 * convert_raw_zindo_response, whose result is checked field by field. The fixture fixes the local
 * time zone, on which the expected offsets depend.
 */
#include <gtest/gtest.h>

#include <string>

#include "model/notification.h"
#include "testing/tz_scope.h"
#include "zindo/api/definitions.h"

namespace zindo::api::definitions {
namespace {

// A complete answer; `{extra}` marks where a case adds or swaps members.
std::string answer(std::string_view head = R"("id": 123, "name": "Item")", std::string_view tail = "") {
  // The line breaks in this raw string belong to the text: the result spans seven lines, and the
  // positions expected by the tests count them, so reflowing it moves those numbers. A comma
  // follows the head at once, so the head must not end with one, while a non-empty tail has to
  // begin with its own.
  return std::string("{") + std::string(head) + R"(, "description": "d", "published_at": "2024-05-01T03:00:00Z",
 "is_adult": false, "shop": {"name": "Shop", "subdomain": "shop", "thumbnail_url": null},
 "category": {"id": 5, "name": "Sub", "parent": {"name": "Parent"}},
 "images": [{"original": "https://img/1"}, {"original": "https://img/2"}],
 "tags": [{"name": "a"}, {"name": "b"}],
 "variations": [{"id": 7, "name": "V", "type": "digital", "downloadables": [
   {"name": "f.zip", "created_at": "2024-05-02T00:00:00+09:00", "updated_at": "2024-05-02T00:00:00+09:00", "display_order": -3}]}])" +
         std::string(tail) + "}";
}

std::string error_of(std::string_view text) {
  auto r = parse_raw_zindo_response(text);
  return r ? std::string("ok") : r.error();
}

class ApiReader : public ::testing::Test {
  // In the POSIX notation the sign is reversed: "JST-9" lies nine hours east of UTC, which gives
  // the +09:00 expected throughout.
  testing_support::TzScope tz_{"JST-9"};
};

TEST_F(ApiReader, ReadsTheKeyedFormIntoTheLocalZone) {
  auto r = parse_raw_zindo_response(answer());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->id, 123u);
  // 03:00 UTC stays the same instant, 1714532400; only the offset becomes that of the local zone,
  // so it would be shown as 12:00+09:00.
  EXPECT_EQ(r->published_at.unix_seconds, 1714532400);
  EXPECT_EQ(r->published_at.offset_seconds, 9 * 3600);
  EXPECT_FALSE(r->shop.thumbnail_url);
  EXPECT_FALSE(r->tracks);
  ASSERT_EQ(r->variations.size(), 1u);
  EXPECT_EQ(r->variations[0].downloadables[0].display_order, -3);
  EXPECT_EQ(r->category.parent.name, "Parent");
}

TEST_F(ApiReader, AcceptsWhatTheFormAllows) {
  // The edges of what is accepted: the largest 32-bit id, an empty name, `tracks` as null or as an
  // empty list, and white space after the object. Members without a field are skipped whatever
  // their shape, and `url` may even come twice with different types. The last case is the
  // positional form, where the object and its nested shop, category and parent are arrays without
  // names.
  const std::string cases[] = {
      answer(R"("id": 4294967295, "name": "")"),
      answer(R"("id": 1, "name": "x", "tracks": null)"),
      answer(R"("id": 1, "name": "x", "tracks": [])"),
      answer(
          R"("price": {"a": [1, -2.5e3, true, null, {"deep": [[[]]]}]}, "id": 1, "name": "x", "url": "u", "url": 1)"),
      answer() + " \n\t\r",
      R"([1, "n", "d", "2024-05-01 12:34:56+0900", true, ["Shop", "shop", null], [5, "Sub", ["P"]], [], [], null, []])",
  };
  for (const auto& text : cases) EXPECT_EQ(error_of(text), "ok") << text;
}

TEST_F(ApiReader, RefusesWithExactMessagesAndPositions) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{\"id\": 1", "EOF while parsing an object at line 1 column 8"},
      {"{\"id\": 1,}", "trailing comma at line 1 column 10"},
      {"{\"id\" 1}", "expected `:` at line 1 column 7"},
      {"{id: 1}", "key must be a string at line 1 column 2"},
      {"{\"name\": \"x", "EOF while parsing a string at line 1 column 11"},
      {"{\"id\": 1}", "missing field `name` at line 1 column 9"},
      {answer(R"("id": 1, "name": null)"), "invalid type: null, expected a string at line 1 column 22"},
      {answer(R"("id": "1", "name": "x")"), "invalid type: string \"1\", expected u32 at line 1 column 10"},
      {answer(R"("id": 123.0, "name": "x")"), "invalid type: floating point `123.0`, expected u32 at line 1 column 12"},
      {answer(R"("id": 1e2, "name": "x")"), "invalid type: floating point `100.0`, expected u32 at line 1 column 10"},
      {answer(R"("id": -1, "name": "x")"), "invalid value: integer `-1`, expected u32 at line 1 column 9"},
      {answer(R"("id": 4294967296, "name": "x")"),
       "invalid value: integer `4294967296`, expected u32 at line 1 column 17"},
      {answer(R"("id": 1, "name": "x", "tags": [])"), "duplicate field `tags` at line 5 column 7"},
      {answer() + " {}", "trailing characters at line 7 column 133"},
      {answer(R"("id": 1, "name": "x", "is_adult": true)"), "duplicate field `is_adult` at line 2 column 11"},
      {R"([1, "n", "d", "2024-05-01T00:00:00Z", true, ["S", "s", null], [5, "Sub", ["P"]], [], [], null])",
       "invalid length 10, expected struct RawZindoResponse with 11 elements at line 1 column 94"},
      {R"([1, "n", "d", "2024-05-01T00:00:00Z", true, ["S", "s", null], [5, "Sub", ["P"]], [], [], null, [], 1])",
       "trailing characters at line 1 column 100"},
      {R"([1, "n", "d", "2024-05-01T00:00:00Z", true, ["S", "s", null], [5, "Sub", ["P"]], [], [], null, [],])",
       "trailing comma at line 1 column 99"},
      {R"([1, "n", "d", "2024-05-01T00:00:00Z", true, ["S"], [5, "Sub", ["P"]], [], [], null, []])",
       "invalid length 1, expected struct RawZindoShop with 3 elements at line 1 column 49"},
      {"\"x\"", "invalid type: string \"x\", expected struct RawZindoResponse at line 1 column 3"},
      {"{\"x\": [1,]}", "expected value at line 1 column 10"},
      {"{\"x\": 01}", "invalid number at line 1 column 8"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(error_of(text), message) << text;

  // is_adult as a number, images missing.
  std::string text = answer();
  text.replace(text.find("\"is_adult\": false"), 17, "\"is_adult\": 0");
  EXPECT_EQ(error_of(text), "invalid type: integer `0`, expected a boolean at line 2 column 14");
  text = answer();
  const auto images = text.find(" \"images\"");
  // The extra 1 takes the line break along with the member, so `tags` moves up a line and the rest
  // stays valid JSON.
  text.erase(images, text.find("\n \"tags\"") - images + 1);
  // The 24 characters stop just after the field name, which leaves the position out of the
  // comparison.
  EXPECT_EQ(error_of(text).substr(0, 24), "missing field `images` a");
}

// Both strict readers drop a member they have no field for with the same scan, so a broken value
// there reads the same in an item answer as in a stored notification. Only nesting differs: a
// notification caps it as a whole, an item answer takes any depth.
TEST_F(ApiReader, SkippedMembersFailAsInStoredNotifications) {
  // 200 levels exceed the notification's cap. The prefix {"x": takes five bytes, so column 132 is
  // the 127th bracket, which together with the outer object makes level 128. The item reader gets
  // through all 5 + 400 + 1 = 406 bytes and only then misses `id`.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  struct Case {
    std::string text;
    std::string notification;
    std::string api;  // empty: as for the notification
  };
  // The text with the zero byte needs its explicit length of 13, because a string built from the
  // bare literal would end at that byte. The 1e999 case shows that a number is checked for range
  // even though its value is dropped.
  const Case cases[] = {
      {R"({"x":{)", "EOF while parsing an object at line 1 column 6", ""},
      {R"({"x":[)", "EOF while parsing a list at line 1 column 6", ""},
      {R"({"x": [ )", "EOF while parsing a list at line 1 column 8", ""},
      {R"({"x":{"k")", "EOF while parsing an object at line 1 column 9", ""},
      {R"({"x":{"k":)", "EOF while parsing a value at line 1 column 10", ""},
      {R"({"x":{"k":1)", "EOF while parsing an object at line 1 column 11", ""},
      {R"({"x":[1,)", "EOF while parsing a value at line 1 column 8", ""},
      {R"({"x":[1,]})", "expected value at line 1 column 9", ""},
      {R"({"x":{"k":1,}})", "key must be a string at line 1 column 13", ""},
      {R"({"x":{"k" 1}})", "expected `:` at line 1 column 11", ""},
      {R"({"x":[1 2]})", "expected `,` or `]` at line 1 column 9", ""},
      {R"({"x":{"k":1 "j":2}})", "expected `,` or `}` at line 1 column 13", ""},
      {R"({"x":nul})", "expected ident at line 1 column 9", ""},
      {R"({"x":[tru)", "EOF while parsing a value at line 1 column 9", ""},
      {R"({"x":[-])", "invalid number at line 1 column 8", ""},
      {std::string("{\"x\":[\"a\0b\"]}", 13),
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 9", ""},
      {R"({"x":{"a":[{"b":[1e999]}]}})", "number out of range at line 1 column 22", ""},
      {R"({"x":)" + deep + "}", "recursion limit exceeded at line 1 column 132",
       "missing field `id` at line 1 column 406"},
  };
  for (const auto& c : cases) {
    auto n = model::notification::parse_notification_content(c.text);
    ASSERT_FALSE(n) << c.text;
    EXPECT_EQ(n.error(), c.notification) << c.text;
    // A syntax error inside the skipped member ends the parse before missing fields are looked
    // for, which is why both readers can share one expected message.
    EXPECT_EQ(error_of(c.text), c.api.empty() ? c.notification : c.api) << c.text;
  }
}

TEST_F(ApiReader, DateTimesAreLenientOnlyWhereAllowed) {
  // The second text of each pair is the result in the local zone, so 03:34:56 in UTC comes out as
  // 12:34:56+09:00. Fraction digits after the ninth are cut off, and a fraction of .5 is printed
  // as .500.
  const std::pair<std::string_view, std::string_view> accepted[] = {
      {"2024-05-01T12:34:56+09:00", "2024-05-01T12:34:56+09:00"},
      {"2024-05-01 12:34:56+09:00", "2024-05-01T12:34:56+09:00"},
      {"2024-05-01t12:34:56+09:00", "2024-05-01T12:34:56+09:00"},
      {"2024-05-01T03:34:56Z", "2024-05-01T12:34:56+09:00"},
      {"2024-05-01T03:34:56z", "2024-05-01T12:34:56+09:00"},
      {"2024-05-01T03:34:56 utc ", "2024-05-01T12:34:56+09:00"},
      {"2024-05-01T12:34:56+0900", "2024-05-01T12:34:56+09:00"},
      {"2024 - 05 - 01T12 : 34 : 56 +09:00", "2024-05-01T12:34:56+09:00"},
      {"2024-05-01T12:34:56.123456789+09:00", "2024-05-01T12:34:56.123456789+09:00"},
      {"2024-05-01T12:34:56.5+09:00", "2024-05-01T12:34:56.500+09:00"},
      {"2024-05-01T03:34:56.1234567891Z", "2024-05-01T12:34:56.123456789+09:00"},
  };
  for (const auto& [text, local] : accepted) {
    auto t = parse_api_datetime(text);
    ASSERT_TRUE(t) << text << ": " << t.error();
    EXPECT_EQ(core::format_rfc3339(*t, core::FractionStyle::Shortest, core::OffsetStyle::Numeric), local) << text;
  }
  // An offset is required, so a time without one counts as cut short. Fields that are well formed
  // but impossible, such as February 30 or an offset of 24 hours, get the range message instead.
  const std::pair<std::string_view, std::string_view> refused[] = {
      {"2024-05-01", "premature end of input"},
      {"2024-05-01T12:34:56", "premature end of input"},
      {"2024-05-01X12:34:56Z", "input contains invalid characters"},
      {"2024-05-01T12:34:56Zx", "trailing input"},
      {"2024-13-01T12:34:56Z", "input is out of range"},
      {"2024-02-30T12:34:56Z", "input is out of range"},
      {"2024-05-01T12:34:56+24:00", "input is out of range"},
      {"2024-05-01T12:34:56+09:60", "input is out of range"},
  };
  for (const auto& [text, message] : refused) {
    auto t = parse_api_datetime(text);
    ASSERT_FALSE(t) << text;
    EXPECT_EQ(t.error(), message) << text;
  }
  std::string text = answer();
  // 22 covers the timestamp and its two quotes. The value starts at column 65, so the eight digits
  // end at column 72 and the shorter string below, twelve bytes with its quotes, at 76, where the
  // date parser's own message gets its position.
  text.replace(text.find("\"2024-05-01T03:00:00Z\""), 22, "20240501");
  EXPECT_EQ(
      error_of(text),
      "invalid type: integer `20240501`, expected an RFC 3339 formatted date and time string at line 1 column 72");
  text = answer();
  text.replace(text.find("\"2024-05-01T03:00:00Z\""), 22, "\"2024-05-01\"");
  EXPECT_EQ(error_of(text), "premature end of input at line 1 column 76");
}

TEST_F(ApiReader, ConvertsKeepingOnlyDigitalVariationsAndEveryFileList) {
  auto raw = parse_raw_zindo_response(answer(R"("id": 4294967295, "name": "Item",
   "tracks": [[{"title": "t", "artist": "a", "album_artist": "b", "track_number": 2}], []])",
                                             R"(, "variations": [
   {"id": 1, "type": "digital", "downloadables": [{"name": "a", "created_at": "2024-01-01T00:00:00Z", "updated_at": "2024-01-01T00:00:00Z"}]},
   {"id": 2, "name": "P", "type": "physical", "downloadables": []},
   {"id": 3, "type": "Digital", "downloadables": []},
   {"id": 1, "name": "again", "type": "digital", "downloadables": [{"name": "b", "created_at": "2024-01-01T00:00:00Z", "updated_at": "2024-01-01T00:00:00Z", "display_order": null}]}])"));
  ASSERT_FALSE(raw);  // `variations` twice
  std::string text = answer(R"("id": 4294967295, "name": "Item",
   "tracks": [[{"title": "t", "artist": "a", "album_artist": "b", "track_number": 2}], []])");
  // The replaced stretch runs from the key up to, but not including, the last character, so the
  // object's closing brace survives and `variations` occurs once.
  text.replace(text.find("\"variations\""), text.size() - 1 - text.find("\"variations\""), R"("variations": [
   {"id": 1, "type": "digital", "downloadables": [{"name": "a", "created_at": "2024-01-01T00:00:00Z", "updated_at": "2024-01-01T00:00:00Z"}]},
   {"id": 2, "name": "P", "type": "physical", "downloadables": []},
   {"id": 3, "type": "Digital", "downloadables": []},
   {"id": 1, "name": "again", "type": "digital", "downloadables": [{"name": "b", "created_at": "2024-01-01T00:00:00Z", "updated_at": "2024-01-01T00:00:00Z", "display_order": null}]}])");
  raw = parse_raw_zindo_response(text);
  ASSERT_TRUE(raw) << raw.error();

  // The raw answer is moved from here and must not be read again; the later conversion starts from
  // a fresh parse.
  const ZindoItemInformation info = convert_raw_zindo_response(std::move(*raw));
  EXPECT_EQ(info.item.id, 4294967295);
  EXPECT_EQ(info.item.thumbnail_url, "https://img/1");
  EXPECT_EQ(info.item.category.sub.id, 5);
  EXPECT_EQ(info.item.tags, (std::vector<std::string>{"a", "b"}));
  // The type has to match "digital" exactly, so both "physical" and "Digital" drop out. The two
  // entries with id 1 are both kept, in their order.
  ASSERT_EQ(info.item.variations.size(), 2u);
  EXPECT_EQ(info.item.variations[0], (model::zindo::ZindoVariation{1, std::nullopt, std::nullopt}));
  EXPECT_EQ(info.item.variations[1], (model::zindo::ZindoVariation{1, "again", std::nullopt}));
  // File lists are kept for every type and keyed by variation id: 1, 2 and 3. The second entry
  // with id 1 replaces the first one's list, so "b" remains and "a" is gone, and its null
  // display_order becomes 0.
  ASSERT_EQ(info.downloadables.size(), 3u);
  ASSERT_EQ(info.downloadables.at(1).size(), 1u);
  EXPECT_EQ(info.downloadables.at(1)[0].name, "b");
  EXPECT_EQ(info.downloadables.at(1)[0].display_order, 0);
  EXPECT_TRUE(info.downloadables.at(2).empty());
  ASSERT_TRUE(info.tracks);
  ASSERT_EQ(info.tracks->size(), 2u);
  EXPECT_EQ((*info.tracks)[0][0].track_number, 2);
  // An empty inner list is kept, so the positions of the lists in `tracks` do not shift.
  EXPECT_TRUE((*info.tracks)[1].empty());

  auto source = std::make_unique<ZindoItemInformation>(info);
  const ZindoItemInformation copy = clone_zindo_item_information(*source);
  // The source is destroyed before the comparison, so the copy has to own everything it holds.
  source.reset();
  EXPECT_EQ(copy, info);

  auto plain = parse_raw_zindo_response(answer());
  ASSERT_TRUE(plain);
  // With no image to take the first of, the thumbnail stays unset instead of becoming an empty
  // string.
  plain->images.clear();
  EXPECT_FALSE(convert_raw_zindo_response(std::move(*plain)).item.thumbnail_url);
}

}  // namespace
}  // namespace zindo::api::definitions

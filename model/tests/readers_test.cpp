// Command arguments as the commands read them (read_argument), and their messages.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/command_args.h"
#include "model/misc.h"
#include "model/params.h"
#include "model/search_filter.h"
#include "model/smart_lists.h"

namespace {

using model::command_args::CallArgs;
using model::command_args::read_argument;
using model::smart_lists::AgeRestriction;

// Throws on malformed JSON, so a typing mistake in a test text ends that test with an exception
// and is not taken for a reader error.
nlohmann::json parse(std::string_view text) { return nlohmann::json::parse(text); }

// Reads the argument `key` of the call {"<key>": <value text>} to `command`.
template <class T>
core::Result<T> read_arg(std::string_view command, std::string_view key, std::string_view value) {
  // The key is inserted without escaping, so it must not contain quotes or backslashes; the value
  // has to be complete JSON text. The payload is a named local so that it outlives the read below.
  const nlohmann::json payload = parse(std::string("{\"") + std::string(key) + "\":" + std::string(value) + "}");
  return read_argument<T>(CallArgs::json(command, payload), key);
}

// The error text of read_arg ("" on success).
template <class T>
std::string error_of(std::string_view command, std::string_view key, std::string_view value) {
  auto r = read_arg<T>(command, key, value);
  // Success becomes an empty string, which can never equal an expected message since those start
  // with a prefix. Input that is wrongly accepted therefore fails the comparison.
  return r ? std::string() : r.error();
}

// Holds views, which is fine for string literals; a temporary string stored here would leave them
// dangling.
struct ErrorCase {
  std::string_view value;     // JSON text of the argument
  std::string_view expected;  // the cause after the invalid-args prefix
};

// T cannot be deduced from the arguments and must be given by the caller. The checks are EXPECTs,
// so one wrong message does not keep the remaining cases from running.
template <class T>
void expect_errors(std::string_view command, std::string_view key, std::initializer_list<ErrorCase> cases) {
  // For key `req` and command `register_user_item` this gives "invalid args `req` for command
  // `register_user_item`: ", and the cases list just what follows.
  const std::string prefix = "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: ";
  for (const auto& c : cases) {
    EXPECT_EQ(error_of<T>(command, key, c.value), prefix + std::string(c.expected)) << c.value;
  }
}

// Two orders are at work. The parsed object keeps its keys sorted, so the first bad value in
// alphabetical order is reported, wherever it stood in the text. Missing fields are looked for
// after that, in declaration order, which is why `{}` names `title`.
TEST(CreateUserItemParamsReader, MessagesFollowKeyOrderThenDeclarationOrder) {
  // Key names are case-sensitive: `ShopName` counts as unknown and leaves `shopName` missing. In
  // the array form elements are read before the length is judged, so `[5]` complains about its
  // first element and not about having one of seven. Too few and too many elements have different
  // messages.
  expect_errors<model::params::CreateUserItemParams>(
      "register_user_item", "req",
      {
          {R"({"title":"T","shopName":"S"})", "missing field `ageRestriction`"},
          {R"({})", "missing field `title`"},
          {R"({"title":"T","ShopName":"S","ageRestriction":"All"})", "missing field `shopName`"},
          {R"({"title":"T","shopName":"S","ageRestriction":null})", "invalid type: null, expected string or map"},
          // "ageRestriction" sorts before "title", so its failure is the one reported.
          {R"({"title":5,"ageRestriction":"Nope"})",
           "unknown variant `Nope`, expected one of `All`, `AdultOnly`, `Safe`"},
          {R"({"title":"T","shopName":"S","ageRestriction":"All","thumbnailFilename":3})",
           "invalid type: integer `3`, expected a string"},
          {R"(["T","S",null,null,null,"Safe"])",
           "invalid length 6, expected struct CreateUserItemParams with 7 elements"},
          {R"(["T","S",null,null,null,"Safe",null,1])", "invalid length 8, expected fewer elements in array"},
          {R"([5])", "invalid type: integer `5`, expected a string"},
          {R"(true)", "invalid type: boolean `true`, expected struct CreateUserItemParams"},
      });
}

TEST(CreateUserItemParamsReader, ObjectAndArrayFormsGiveTheSameRecord) {
  using model::params::CreateUserItemParams;
  // After a failed read the EXPECT records the error and a default record is returned, so the test
  // carries on instead of using a value that is not there.
  const auto read = [](std::string_view text) {
    auto r = read_arg<CreateUserItemParams>("register_user_item", "req", text);
    EXPECT_TRUE(r.has_value()) << r.error();
    return r.value_or(CreateUserItemParams{});
  };
  // The members stand in the same order as the array form below, where the age restriction is the
  // sixth of seven elements.
  const CreateUserItemParams expected{"T",         "S", std::nullopt, std::nullopt, std::nullopt, AgeRestriction::Safe,
                                      std::nullopt};
  EXPECT_EQ(read(R"({"title":"T","shopName":"S","ageRestriction":"Safe"})"), expected);
  EXPECT_EQ(read(R"({"title":"T","shopName":"S","ageRestriction":{"Safe":null},"extra":[1,{"x":2}]})"), expected);
  EXPECT_EQ(read(R"(["T","S",null,null,null,"Safe",null])"), expected);
  // With a repeated key the parser keeps the last value, so "first" is lost before the reader
  // runs. The notification reader, by contrast, reports duplicates.
  EXPECT_EQ(read(R"({"title":"first","title":"T","shopName":"S","ageRestriction":"Safe"})"), expected);

  const auto full = read(R"({"title":"T","shopName":"S","ageRestriction":"AdultOnly","thumbnailFilename":"",)"
                         R"("parentCategory":"P","subCategory":null,"description":"d"})");
  // An empty string is a value and stays set; null, as in `subCategory`, is what gives an empty
  // optional.
  EXPECT_EQ(full.thumbnail_filename, std::optional<std::string>(""));
  EXPECT_EQ(full.parent_category, std::optional<std::string>("P"));
  EXPECT_EQ(full.sub_category, std::nullopt);
  EXPECT_EQ(full.age_restriction, AgeRestriction::AdultOnly);
  EXPECT_EQ(full.description, std::optional<std::string>("d"));
}

TEST(ListParamsReaders, CreateAndAddItems) {
  expect_errors<model::params::CreateListParams>(
      "create_list", "params",
      {
          {R"({"description":"d"})", "missing field `title`"},
          {R"("str\"ing")", R"(invalid type: string "str\"ing", expected struct CreateListParams)"},
          {R"([])", "invalid length 0, expected struct CreateListParams with 2 elements"},
      });
  // Whole numbers in floating point notation are refused, so `3.0` and `1e3` both fail, the latter
  // shown as `1000.0`. 9223372036854775808 is 2^63, which fits an unsigned 64-bit integer and is
  // reported as an integer out of range. 18446744073709551616 is 2^64, which fits no 64-bit type,
  // so the parser has already turned it into a floating point number.
  expect_errors<model::params::AddItemsToListParams>(
      "add_items_to_list", "params",
      {
          {R"({"listId":3.0,"itemIds":[]})", "invalid type: floating point `3.0`, expected i64"},
          {R"({"listId":1e3,"itemIds":[]})", "invalid type: floating point `1000.0`, expected i64"},
          {R"({"listId":1e100,"itemIds":[]})", "invalid type: floating point `1e100`, expected i64"},
          {R"({"listId":9223372036854775808,"itemIds":[]})",
           "invalid value: integer `9223372036854775808`, expected i64"},
          {R"({"listId":18446744073709551616,"itemIds":[]})",
           "invalid type: floating point `1.8446744073709552e19`, expected i64"},
          {R"({"listId":"3","itemIds":[]})", R"(invalid type: string "3", expected i64)"},
          {R"({"listId":3,"itemIds":["a",2]})", "invalid type: integer `2`, expected a string"},
          {R"({"listId":3,"itemIds":"a"})", R"(invalid type: string "a", expected a sequence)"},
          {R"({"listId":3,"itemIds":{}})", "invalid type: map, expected a sequence"},
          {R"({"itemIds":[]})", "missing field `listId`"},
      });

  // The lowest i64 is still accepted, and so is an empty list of items, because the field only has
  // to be present.
  auto r = read_arg<model::params::AddItemsToListParams>("add_items_to_list", "params",
                                                         R"({"listId":-9223372036854775808,"itemIds":[]})");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->list_id, INT64_MIN);
  EXPECT_TRUE(r->item_ids.empty());
}

TEST(SearchReaders, FilterAndSort) {
  using model::search_filter::SearchItemsFilter;
  // All fields are optional, so an empty object, explicit nulls and an array of five nulls each
  // equal a default filter. The unknown key `mainCategory` is ignored, which means a misspelt key
  // gives an unfiltered search and no error.
  for (std::string_view text : {R"({})", R"({"mainCategory":"x"})", R"({"tag":null,"age_restriction":null})",
                                R"([null,null,null,null,null])"}) {
    auto r = read_arg<SearchItemsFilter>("search_items", "filter", text);
    ASSERT_TRUE(r.has_value()) << text << ": " << r.error();
    EXPECT_EQ(*r, SearchItemsFilter{}) << text;
  }
  // Optional fields do not make the argument itself optional: null is refused, and the array form
  // still needs its five elements.
  expect_errors<SearchItemsFilter>(
      "search_items", "filter",
      {
          {"null", "invalid type: null, expected struct SearchItemsFilter"},
          {R"({"age_restriction":"safe"})", "unknown variant `safe`, expected one of `All`, `AdultOnly`, `Safe`"},
          {R"({"tag":[1]})", "invalid type: integer `1`, expected a string"},
          {R"([null])", "invalid length 1, expected struct SearchItemsFilter with 5 elements"},
      });

  // An enumeration is either a string or a map with exactly one key whose value is null. The name
  // is checked before the value: `{"Nope":1}` fails on the name, while `{"ItemName":1}` gets past
  // it and fails on the 1.
  expect_errors<model::misc::SortOrder>(
      "search_items", "sort",
      {
          {R"("importedAt")",
           "unknown variant `importedAt`, expected one of `ItemName`, `ShopName`, `ImportedAt`, `PublishedAt`"},
          {R"({})", "invalid value: map, expected map with a single key"},
          {R"({"ItemName":null,"ShopName":null})", "invalid value: map, expected map with a single key"},
          {R"({"ItemName":1})", "invalid type: integer `1`, expected unit"},
          {R"({"Nope":1})",
           "unknown variant `Nope`, expected one of `ItemName`, `ShopName`, `ImportedAt`, `PublishedAt`"},
          {"null", "invalid type: null, expected string or map"},
          {"2", "invalid type: integer `2`, expected string or map"},
          {"-2.5", "invalid type: floating point `-2.5`, expected string or map"},
          {"[]", "invalid type: sequence, expected string or map"},
      });
  for (std::string_view text : {R"("ImportedAt")", R"({"ImportedAt":null})"}) {
    auto r = read_arg<model::misc::SortOrder>("search_items", "sort", text);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(*r, model::misc::SortOrder::ImportedAt);
  }
}

// Looks at the step before a value is read, namely finding the key in the call, and at how an
// optional type changes the result when the key is absent.
TEST(CommandArgs, MissingKeysBytesAndOptionalArguments) {
  using model::misc::SortOrder;
  const nlohmann::json no_sort = parse(R"({"filter":{}})");
  auto r = read_argument<SortOrder>(CallArgs::json("search_items", no_sort), "sort");
  EXPECT_EQ(r.error(),
            "invalid args `sort` for command `search_items`: command search_items missing required key sort");

  const nlohmann::json not_object = parse("5");
  // A payload that is not an object has no keys, so it gives the same message as an object without
  // `sort`.
  r = read_argument<SortOrder>(CallArgs::json("search_items", not_object), "sort");
  EXPECT_EQ(r.error(),
            "invalid args `sort` for command `search_items`: command search_items missing required key sort");

  // A call that carries bytes has a message of its own, so it can be told apart from a forgotten
  // key.
  r = read_argument<SortOrder>(CallArgs::bytes("search_items"), "sort");
  EXPECT_EQ(r.error(),
            "invalid args `sort` for command `search_items`: command search_items expected a value for key sort but "
            "the IPC call used a bytes payload");

  const nlohmann::json call = parse(R"({"id":"3","title":null,"count":4,"other":1})");
  const auto args = CallArgs::json("get_task_status", call);
  EXPECT_EQ(read_argument<int64_t>(args, "id").error(),
            R"(invalid args `id` for command `get_task_status`: invalid type: string "3", expected i64)");
  EXPECT_EQ(read_argument<std::optional<std::string>>(args, "title").value(), std::nullopt);
  // The call has no `description` at all; for an optional type an absent key and a null give the
  // same result.
  EXPECT_EQ(read_argument<std::optional<std::string>>(args, "description").value(), std::nullopt);
  EXPECT_EQ(read_argument<std::optional<int64_t>>(args, "count").value(), std::optional<int64_t>(4));
  // -1 is an integer outside the range of u32, so the message says invalid value and not invalid
  // type. The temporary payload lives until the end of the full expression, which covers the read.
  EXPECT_EQ(read_argument<uint32_t>(CallArgs::json("c", parse(R"({"n":-1})")), "n").error(),
            "invalid args `n` for command `c`: invalid value: integer `-1`, expected u32");
  // An optional type excuses an absent key but not a bytes payload, which stays an error.
  EXPECT_FALSE(read_argument<std::optional<int64_t>>(CallArgs::bytes("c"), "count").has_value());

  // An optional enumeration: null is none, a name is that value, a wrong name is still an error.
  using OptionalAge = std::optional<AgeRestriction>;
  EXPECT_EQ(read_arg<OptionalAge>("c", "age", "null").value(), std::nullopt);
  EXPECT_EQ(read_arg<OptionalAge>("c", "age", R"("All")").value(), AgeRestriction::All);
  EXPECT_EQ(error_of<OptionalAge>("c", "age", R"("all")"),
            "invalid args `age` for command `c`: unknown variant `all`, expected one of `All`, `AdultOnly`, `Safe`");
}

TEST(SmartListCriteriaReader, FormsAndMessages) {
  // Just `ageRestriction` and `tags` are required, and they are reported missing in that order.
  // The array form has no optional tail: all five positions must be there, with null for the
  // unused ones.
  expect_errors<model::smart_lists::SmartListCriteria>(
      "create_smart_list", "criteria",
      {
          {R"({})", "missing field `ageRestriction`"},
          {R"({"ageRestriction":"All"})", "missing field `tags`"},
          // "tags" is visited before "text".
          {R"({"text":5,"tags":"x","ageRestriction":"All"})", R"(invalid type: string "x", expected a sequence)"},
          {R"([null,null,null,"All"])", "invalid length 4, expected struct SmartListCriteria with 5 elements"},
          {R"([null,null,null,"All",[],0])", "invalid length 6, expected fewer elements in array"},
          {R"({"ageRestriction":"all","tags":[]})",
           "unknown variant `all`, expected one of `All`, `AdultOnly`, `Safe`"},
          {R"({"ageRestriction":{"Safe":1},"tags":[]})", "invalid type: integer `1`, expected unit"},
          {R"({"ageRestriction":null,"tags":[]})", "invalid type: null, expected string or map"},
          {R"("x")", R"(invalid type: string "x", expected struct SmartListCriteria)"},
      });

  using model::smart_lists::SmartListCriteria;
  const auto read = [](std::string_view text) {
    auto r = read_arg<SmartListCriteria>("create_smart_list", "criteria", text);
    EXPECT_TRUE(r.has_value()) << text << ": " << r.error();
    return r.value_or(SmartListCriteria{});
  };
  // Tags keep the order of the text and are not sorted, and an unknown key is skipped however
  // deeply its value is nested.
  EXPECT_EQ(read(R"({"ageRestriction":"Safe","tags":["b","a"],"unknown":{"deep":[1]}})"),
            (SmartListCriteria{std::nullopt, std::nullopt, std::nullopt, AgeRestriction::Safe, {"b", "a"}}));
  // The second `tags` replaces the first and is not merged with it, so the result is empty. The
  // text "" stays set and is distinct from an absent one.
  EXPECT_EQ(read(R"({"ageRestriction":{"Safe":null},"tags":["x"],"tags":[],"text":""})"),
            (SmartListCriteria{"", std::nullopt, std::nullopt, AgeRestriction::Safe, {}}));
  EXPECT_EQ(read(R"([null,"Cat","Sub","AdultOnly",["t"]])"),
            (SmartListCriteria{std::nullopt, "Cat", "Sub", AgeRestriction::AdultOnly, {"t"}}));
}

// The database texts differ from the JSON names: AdultOnly is "adult_only" here, and "All", valid
// in JSON, is refused.
TEST(AgeRestrictionTexts, DatabaseFormsAreExact) {
  using model::smart_lists::age_restriction_db_text;
  using model::smart_lists::parse_age_restriction;
  for (auto v : {AgeRestriction::All, AgeRestriction::AdultOnly, AgeRestriction::Safe}) {
    EXPECT_EQ(parse_age_restriction(age_restriction_db_text(v)).value(), v);
  }
  // Fixed as a literal because the round trip above would still pass if writer and parser changed
  // together, while rows already stored would no longer be readable.
  EXPECT_EQ(age_restriction_db_text(AgeRestriction::AdultOnly), "adult_only");
  // Matching is exact, with no trimming or case folding, and the rejected text is repeated
  // unchanged after the prefix, even when it is empty.
  for (std::string_view bad : {"Adult_Only", "All", "", " safe"}) {
    EXPECT_EQ(parse_age_restriction(bad).error(), "Invalid age restriction: " + std::string(bad));
  }
}

}  // namespace

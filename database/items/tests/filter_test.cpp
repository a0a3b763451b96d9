/*
 * Tests the search filter in two ways: by comparing the statement it builds, text and bound
 * values, without running it, and by running filters against a small library that a fixture fills
 * anew for each test. The fixture's `run` turns a failed filter into a test failure, so the tables
 * of cases can compare plain id lists; the tests of refusals call `filter_item_ids` directly and
 * look at the kind of error. The last test also hands SQLite conditions built without the text
 * parser, to find where SQLite itself gives up.
 */
#include <gtest/gtest.h>

#include "database/items/filter.h"
#include "database/items/tests/fixture.h"
#include "text_query/condition.h"

namespace database::items::testing {
namespace {

using model::misc::SortOrder;
using model::smart_lists::AgeRestriction;
using Filter = definitions::SearchItemsFilter;
using Ids = std::vector<std::string>;

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// The clauses and their values are checked together because the placeholders are positional: a
// clause moved without its values would still be valid SQL, but would compare the wrong things.
TEST(FilterQuery, EveryConditionInItsPlaceWithItsValuesInOrder) {
  Filter filter{"cat -dog", "Parent", "Sub", Ids{"t1", "t2"}, AgeRestriction::AdultOnly};
  const auto query = build_filter_query(Ids{"b1", "u0000002", "b3"}, filter, SortOrder::ShopName);
  ASSERT_TRUE(query.has_value());
  // One search word takes eight placeholders, one per searched column, so its pattern must be
  // bound eight times in a row. "cat -dog" gives this text twice, the second inside NOT.
  const std::string term =
      "(COALESCE(REG_ITM.id, '') LIKE ? OR COALESCE(OVRW_ZND_ITM.name, ZND_ITM.name, '') LIKE ? OR "
      "COALESCE(SHOP.name, '') LIKE ? OR COALESCE(SHOP.subdomain, '') LIKE ? OR "
      "COALESCE(OVRW_ZND_ITM.description, ZND_ITM.description, '') LIKE ? OR COALESCE(USER_ITM_INFO.name, '') LIKE ? "
      "OR COALESCE(USER_ITM_INFO.shop_name, '') LIKE ? OR COALESCE(USER_ITM_INFO.description, '') LIKE ?)";
  // A tag matches through the item's own tags or the user's added ones, hence two placeholders for
  // each tag. Two tags give two such clauses joined by AND, so an item must carry both.
  const std::string tag =
      " AND (EXISTS (SELECT 1 FROM zindo_item_tag_relations ZITR WHERE ZITR.zindo_item_id = ZND_ITM.id AND ZITR.tag = "
      "?) OR EXISTS (SELECT 1 FROM overwritten_zindo_item_tags OZIT WHERE OZIT.zindo_item_id = ZND_ITM.id AND "
      "OZIT.tag = ?))";
  EXPECT_EQ(query->sql(),
            "SELECT DISTINCT REG_ITM.id FROM registered_items AS REG_ITM LEFT JOIN zindo_items AS ZND_ITM ON "
            "REG_ITM.zindo_item_id = ZND_ITM.id LEFT JOIN user_item_info AS USER_ITM_INFO ON "
            "REG_ITM.user_item_info_id = USER_ITM_INFO.id LEFT JOIN shops AS SHOP ON ZND_ITM.shop_subdomain = "
            "SHOP.subdomain LEFT JOIN overwritten_zindo_items AS OVRW_ZND_ITM ON ZND_ITM.id = "
            "OVRW_ZND_ITM.zindo_item_id LEFT JOIN sub_categories AS SUB_CAT ON ZND_ITM.sub_category = SUB_CAT.id LEFT "
            "JOIN sub_categories AS USER_SUB_CAT ON USER_ITM_INFO.sub_category = USER_SUB_CAT.id LEFT JOIN "
            "parent_categories AS PAR_CAT ON SUB_CAT.parent_category_id = PAR_CAT.id LEFT JOIN parent_categories AS "
            "USER_PAR_CAT ON USER_SUB_CAT.parent_category_id = USER_PAR_CAT.id WHERE 1 = 1 AND REG_ITM.id IN (?,?,?) "
            "AND (" +
                term + " AND NOT (" + term +
                ")) AND COALESCE(PAR_CAT.name, USER_PAR_CAT.name) = ? AND "
                "COALESCE(SUB_CAT.name, USER_SUB_CAT.name) = ? AND COALESCE(OVRW_ZND_ITM.adult, ZND_ITM.adult, "
                "USER_ITM_INFO.adult) = 1" +
                tag + tag + " ORDER BY COALESCE(SHOP.name, USER_ITM_INFO.shop_name) ASC");
  // The 25 values follow the placeholders: 3 target ids, 8 for "cat", 8 for "dog", the two
  // categories, then t1 and t2 twice each. The age condition is written as a literal 1 and binds
  // nothing.
  std::vector<sql::Value> expected = {std::string("b1"), std::string("u0000002"), std::string("b3")};
  for (int i = 0; i < 8; ++i) expected.emplace_back(std::string("%cat%"));
  for (int i = 0; i < 8; ++i) expected.emplace_back(std::string("%dog%"));
  for (const char* v : {"Parent", "Sub", "t1", "t1", "t2", "t2"}) expected.emplace_back(std::string(v));
  EXPECT_EQ(std::vector<sql::Value>(query->values().begin(), query->values().end()), expected);
}

// The five entries stand in a different order by id, name, shop and import time, so a sort that
// fell back on another column would show up in the expected lists.
class FilterItems : public ItemsTest {
 protected:
  // b1 "Banana" by "zeta" (adult, tags tag1+common, Parent1/Sub1), b2 "apple" by "Alpha" (Parent2/Sub2),
  // b3 "Cherry" by "beta" (override: name "Date", adult; user tag "mine"), u0000001 "Egg" by "Mid"
  // (Sub0 under Parent0), u0000002 "fig" by "Farm" (adult).
  void SetUp() override {
    ItemsTest::SetUp();
    auto one = zindo_item(1, "Banana");
    one.shop.name = "zeta";
    one.adult = true;
    auto two = zindo_item(2, "apple");
    two.shop.name = "Alpha";
    two.description = "crisp and red";
    auto three = zindo_item(3, "Cherry");
    three.shop.name = "beta";
    // The second arguments 3, 1 and 5 are deliberately out of id order: the ImportedAt case
    // expects b2, b1, b3 to follow them, with the user items in between.
    add_zindo(one, 3);
    add_zindo(two, 1);
    add_zindo(three, 5);
    // The NULL leaves the description to the marketplace record, since the filter's COALESCE takes
    // the override only where it is set.
    exec("INSERT INTO overwritten_zindo_items VALUES (3, 'Date', NULL, 1)");
    exec("INSERT INTO overwritten_zindo_item_tags VALUES (3, 'mine')");
    add_user(1, "Egg", "Mid", "NULL", 2, false, "1000");
    add_user(2, "fig", "Farm", "NULL", 4, true);
  }

  Ids run(const Filter& filter, SortOrder sort = SortOrder::ItemName, std::optional<Ids> targets = std::nullopt) {
    auto ids = filter_item_ids(targets, db_, filter, sort);
    if (!ids) {
      // An empty list is a valid answer that some cases expect, so the failure must be recorded
      // here or it would pass for one. ASSERT macros cannot be used in a function that returns a
      // value.
      ADD_FAILURE() << "filter failed";
      return {};
    }
    return *ids;
  }
};

TEST_F(FilterItems, EachSortOrderOrdersTheWholeLibrary) {
  struct Case {
    SortOrder sort;
    Ids expected;
  };
  // b3 sorts as "Date", its override, not as "Cherry": by name the order is Banana, Date, Egg,
  // apple, fig.
  const Case cases[] = {
      // Bytes: capitals first.
      {SortOrder::ItemName, {"b1", "b3", "u0000001", "b2", "u0000002"}},
      {SortOrder::ShopName, {"b2", "u0000002", "u0000001", "b3", "b1"}},
      {SortOrder::ImportedAt, {"b2", "u0000001", "b1", "u0000002", "b3"}},
  };
  for (const auto& c : cases) EXPECT_EQ(run({}, c.sort), c.expected) << model::describe::debug_text(c.sort);
  // User items have no publication time and come first.
  const Ids published = run({}, SortOrder::PublishedAt);
  // Must stop the test on a wrong size, as the next line steps two past the beginning. The two
  // user items tie, so their order is left unchecked.
  ASSERT_EQ(published.size(), 5u);
  EXPECT_EQ(Ids(published.begin() + 2, published.end()), (Ids{"b1", "b2", "b3"}));
}

TEST_F(FilterItems, EachConditionSelectsItsItems) {
  struct Case {
    const char* name;
    Filter filter;
    Ids expected;  // in ItemName order
  };
  // Filter members are given by position: text, parent category, sub category, tags, age. "-a"
  // leaves only u0000001 because the letter appears in some searched column of each other entry,
  // such as the shop "Farm" of "fig". "B_nana" finds "Banana" because an underscore in a term
  // keeps its LIKE meaning. An empty category is still compared and matches nothing, while empty
  // text or an empty tag list adds no condition.
  const Case cases[] = {
      {"word in a name, any ASCII case", {"BANANA"}, {"b1"}},
      {"override name wins", {"cherry"}, {}},
      {"override name", {"date"}, {"b3"}},
      {"shop subdomain", {"shop2"}, {"b2"}},
      {"description", {"crisp"}, {"b2"}},
      {"user name and shop", {"egg OR farm"}, {"u0000001", "u0000002"}},
      {"registered id", {"u000000"}, {"u0000001", "u0000002"}},
      {"negation", {"-a"}, {"u0000001"}},
      {"wildcard inside a term", {"B_nana"}, {"b1"}},
      {"apostrophe is a value", {"\"it's\""}, {}},
      {"parent category of a marketplace item", {std::nullopt, "Parent1"}, {"b1"}},
      {"parent category, marketplace and user items", {std::nullopt, "Parent0"}, {"b3", "u0000001"}},
      {"empty category compares as given", {std::nullopt, ""}, {}},
      {"sub category", {std::nullopt, std::nullopt, "Sub2"}, {"b2"}},
      {"adult only, by override too",
       {std::nullopt, std::nullopt, std::nullopt, std::nullopt, AgeRestriction::AdultOnly},
       {"b1", "b3", "u0000002"}},
      {"safe", {std::nullopt, std::nullopt, std::nullopt, std::nullopt, AgeRestriction::Safe}, {"u0000001", "b2"}},
      {"all",
       {std::nullopt, std::nullopt, std::nullopt, std::nullopt, AgeRestriction::All},
       {"b1", "b3", "u0000001", "b2", "u0000002"}},
      {"tag every marketplace item has", {std::nullopt, std::nullopt, std::nullopt, Ids{"common"}}, {"b1", "b3", "b2"}},
      {"every tag must match", {std::nullopt, std::nullopt, std::nullopt, Ids{"common", "tag1"}}, {"b1", "b3"}},
      {"user's own tag", {std::nullopt, std::nullopt, std::nullopt, Ids{"mine"}}, {"b3"}},
      {"tags compare exactly", {std::nullopt, std::nullopt, std::nullopt, Ids{"Common"}}, {}},
      {"empty tag list", {std::nullopt, std::nullopt, std::nullopt, Ids{}}, {"b1", "b3", "u0000001", "b2", "u0000002"}},
      {"empty text adds nothing", {""}, {"b1", "b3", "u0000001", "b2", "u0000002"}},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.filter), c.expected) << c.name;
}

// "nope" names no entry and is dropped, and the rest come back by name. The text "(" is refused
// when there are no target ids, so an empty success for it shows that the empty list is answered
// before the text is parsed.
TEST_F(FilterItems, TargetIdsRestrictButDoNotOrder) {
  EXPECT_EQ(run({}, SortOrder::ItemName, Ids{"u0000002", "nope", "b2", "b1"}), (Ids{"b1", "b2", "u0000002"}));
  // An empty list answers at once, whatever else the filter holds.
  EXPECT_EQ(run({"("}, SortOrder::ItemName, Ids{}), Ids{});
}

TEST_F(FilterItems, UnparsableTextIsInvalidQueryText) {
  // Blank text is refused although empty text means no condition, and "it's" is refused only
  // without its double quotes.
  for (const char* text : {"   ", "(", "cat OR", "it's"}) {
    const auto ids = filter_item_ids(std::nullopt, db_, Filter{text}, SortOrder::ItemName);
    ASSERT_FALSE(ids.has_value()) << text;
    EXPECT_TRUE(std::holds_alternative<InvalidQueryText>(ids.error())) << text;
  }
}

TEST_F(FilterItems, SqlLimitsAreDatabaseErrors) {
  // SQLite's default limit is 32766 variables, so this is one too many. Repeated ids still take a
  // placeholder each.
  const auto many = filter_item_ids(Ids(32767, "b1"), db_, {}, SortOrder::ItemName);
  ASSERT_FALSE(many.has_value());
  ASSERT_TRUE(std::holds_alternative<DatabaseError>(many.error()));
  EXPECT_EQ(std::get<DatabaseError>(many.error()).message,
            "error returned from database: (code: 1) too many SQL variables");
  // SQLite's default limit for a LIKE pattern is 50,000 bytes; the two added percent signs bring
  // this one to 50,002.
  const auto long_term = filter_item_ids(std::nullopt, db_, Filter{std::string(50'000, 'a')}, SortOrder::ItemName);
  ASSERT_FALSE(long_term.has_value());
  EXPECT_TRUE(std::holds_alternative<DatabaseError>(long_term.error()));
}

// The depth limit against the SQLite this program runs on: the heaviest text of each shape runs,
// the next heavier one is refused before any SQL, and SQLite itself only overflows beyond both.
TEST_F(FilterItems, DepthLimitSitsBelowSqlitesParserStack) {
  constexpr std::size_t depth = text_query::MAX_QUERY_DEPTH;
  struct Shape {
    const char* name;
    std::string accepted;
    std::string refused;
  };
  // `words` must be at least 1, or the subtraction wraps around; chain(3) is "a a a".
  const auto chain = [](std::size_t words) { return "a" + repeat(" a", words - 1); };
  // right(2) is "a OR (a OR (a))".
  const auto right = [](std::size_t ors) { return repeat("a OR (", ors) + "a" + repeat(")", ors); };
  const auto nots = [](std::size_t n) { return repeat("-", n) + "a"; };
  // groups(2) is "-(a OR -(a OR a))"; each level adds a negation and a nested OR, hence the
  // divisor 5 below, from 2 and 3.
  const auto groups = [](std::size_t n) { return repeat("-(a OR ", n) + "a" + repeat(")", n); };
  // Integer division gives the largest count whose weight still fits the limit, so one more must
  // be refused.
  const Shape shapes[] = {
      // A chain is flat: only its number of terms is bounded.
      {"words under negations", repeat("-(", 30) + chain(text_query::MAX_QUERY_TERMS) + repeat(")", 30),
       chain(text_query::MAX_QUERY_TERMS + 1)},
      {"right-nested ORs", right(depth / 3), right(depth / 3 + 1)},
      {"leading minus signs", nots(depth / 2), nots(depth / 2 + 1)},
      {"negated groups", groups(depth / 5), groups(depth / 5 + 1)},
  };
  for (const auto& s : shapes) {
    SCOPED_TRACE(s.name);
    const auto accepted = filter_item_ids(std::nullopt, db_, Filter{s.accepted}, SortOrder::ItemName);
    EXPECT_TRUE(accepted.has_value());
    const auto refused = filter_item_ids(std::nullopt, db_, Filter{s.refused}, SortOrder::ItemName);
    ASSERT_FALSE(refused.has_value());
    // The kind of error matters: a DatabaseError would mean the text had got as far as SQLite.
    EXPECT_TRUE(std::holds_alternative<InvalidQueryText>(refused.error()));
  }

  // Past the limit, written without the parser: SQLite 3.40 takes a weight of 81 and overflows at 82.
  const auto run_tree = [&](const text_query::QueryNode& tree) {
    // With no conditions the statement has no placeholders and its WHERE holds just "1 = 1", so
    // another condition can be spliced in before ORDER BY and the condition's binds are all the
    // values needed.
    auto query = ok(build_filter_query(std::nullopt, {}, SortOrder::ItemName));
    const std::string sql = query.sql();
    const std::size_t order = sql.find(" ORDER BY");
    text_query::SqlBuffer condition;
    text_query::push_query_condition(tree, condition, SEARCH_TEXT_COLUMNS);
    std::vector<sql::Value> values;
    for (const auto& v : condition.binds()) values.emplace_back(v);
    return db_.fetch_all(sql.substr(0, order) + " AND " + condition.sql() + sql.substr(order), values);
  };
  const auto negations = [](std::size_t n) {
    auto tree = text_query::make_term("a");
    for (std::size_t i = 0; i < n; ++i) tree = text_query::make_not(std::move(tree));
    return tree;
  };
  EXPECT_TRUE(run_tree(negations(40)).has_value());  // weight 80
  // Each negation weighs 2, so 40 and 41 are the nearest counts on either side of the limit; 81
  // cannot be reached this way.
  const auto overflow = run_tree(negations(41));     // weight 82
  ASSERT_FALSE(overflow.has_value());
  EXPECT_NE(overflow.error().find("parser stack overflow"), std::string::npos) << overflow.error();
}

}  // namespace
}  // namespace database::items::testing

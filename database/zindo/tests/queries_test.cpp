/*
 * Covers the queries beside the plain reads: tag and category lists, order ids of variations, user
 * overrides, and the choice of the item to refresh next. Tests fill the database with add(), which
 * derives the ids of variation and library entry from one number, so expected values follow from
 * the calls. Raw SQL supplies the rows that add() does not write, such as lists and update times.
 */
#include <gtest/gtest.h>

#include "database/zindo/queries.h"
#include "database/zindo/store.h"
#include "database/zindo/tests/fixture.h"
#include "database/zindo/update_history.h"

namespace database::zindo::testing {
namespace {

class Queries : public StoreTest {
 protected:
  void add(int64_t id, std::vector<std::string> tags, bool registered = true) {
    auto item = sample_item(id);
    item.tags = std::move(tags);
    // Item 1 gets variation 10 with order id 77, item 2 gets variation 20 with none; the library
    // entries below become "b1" and "b2".
    item.variations = {{.id = id * 10, .name = "V", .order_id = id == 1 ? std::optional<int64_t>(77) : std::nullopt}};
    ok(in_transaction([&](sql::Connection& c) { return insert_zindo_item(c, item); }));
    if (registered)
      ok(db_.execute("INSERT INTO registered_items (id, zindo_item_id) VALUES ($1, $2)",
                     sql::values("b" + std::to_string(id), id)));
  }
};

TEST_F(Queries, TagListsCountOnlyLibraryEntries) {
  EXPECT_TRUE(ok(get_all_zindo_tags(db_)).empty());
  EXPECT_TRUE(ok(get_zindo_categories(db_)).empty());
  add(1, {"x", "y"});
  add(2, {"x", "y"});
  add(3, {"x"});
  add(4, {"only-unregistered"}, false);
  // Three registered items carry x, yet it is listed once; the tag of item 4 is left out because
  // no registered_items row points to that item.
  EXPECT_EQ(ok(get_all_zindo_tags(db_)), (std::vector<std::string>{"x", "y"}));

  ok(db_.execute("INSERT INTO lists (id, title) VALUES (5, 'L')"));
  ok(db_.execute("INSERT INTO list_items (list_id, item_id) VALUES (5, 'b3')"));
  EXPECT_EQ(ok(get_zindo_tags_by_list_id(db_, 5)), (std::vector<std::string>{"x"}));
  EXPECT_TRUE(ok(get_zindo_tags_by_list_id(db_, 99)).empty());

  const std::vector<std::string> none;
  // A repeated id must not repeat its tags, and ids that match no library entry are passed over
  // without an error.
  const std::vector<std::string> twice = {"b3", "b3", "u0000001", "b404"};
  EXPECT_TRUE(ok(get_zindo_tags_by_item_ids(db_, none)).empty());
  EXPECT_EQ(ok(get_zindo_tags_by_item_ids(db_, twice)), (std::vector<std::string>{"x"}));

  ok(db_.execute("INSERT INTO parent_categories (name) VALUES ('Empty parent')"));
  const auto categories = ok(get_zindo_categories(db_));
  // The items share one sub category, which is listed once. A parent without sub categories gives
  // no entry.
  ASSERT_EQ(categories.size(), 1u);
  EXPECT_EQ(categories[0], (model::zindo::ZindoCategory{"3D", {208, "Models"}}));
}

TEST_F(Queries, OrderIdsByVariation) {
  add(1, {});
  add(2, {});
  // A variation without an order id gives none, but an unknown variation, 30 here, is an error, so
  // callers can tell the two apart.
  EXPECT_EQ(ok(get_order_id_from_variation_id(db_, 10)), 77);
  EXPECT_EQ(ok(get_order_id_from_variation_id(db_, 20)), std::nullopt);
  EXPECT_EQ(
      get_order_id_from_variation_id(db_, 30).error(),
      "Failed to fetch zindo item variations: no rows returned by a query that expected to return at least one row");
}

TEST_F(Queries, OverridesAreUpsertedFieldByField) {
  add(1, {});
  StatementTrace trace(db_);
  // Just the fields given are named in the upsert. That is why the next call, for description and
  // adult, leaves the name alone, and the one after it leaves those two alone.
  ok(overwrite_zindo_item(db_, 1, Overwrite<std::string>::set("Mine"), {}, {}));
  EXPECT_EQ(trace.statements().back(),
            "INSERT INTO overwritten_zindo_items (zindo_item_id, name) VALUES (?, ?) ON CONFLICT(zindo_item_id) DO "
            "UPDATE SET name = excluded.name");
  ok(overwrite_zindo_item(db_, 1, {}, Overwrite<std::string>::set("Desc"), Overwrite<bool>::set(true)));
  ok(overwrite_zindo_item(db_, 1, Overwrite<std::string>::set(""), {}, {}));
  auto shown = ok(get_zindo_item(db_, 1));
  EXPECT_EQ(shown->name, "");
  EXPECT_EQ(shown->description, "Desc");
  EXPECT_TRUE(shown->adult);
  // The marketplace's own values stay readable for the refresh.
  auto market = ok(get_marketplace_zindo_item(db_, 1));
  EXPECT_EQ(market->name, "Avatar");
  EXPECT_EQ(market->description, "An avatar");
  EXPECT_FALSE(market->adult);
  EXPECT_EQ(market->variations, shown->variations);

  // clear() brings the marketplace's description back, unlike set(""), which made the shown name
  // empty.
  ok(overwrite_zindo_item(db_, 1, {}, Overwrite<std::string>::clear(), {}));
  EXPECT_EQ(ok(get_zindo_item(db_, 1))->description, "An avatar");
  EXPECT_EQ(overwrite_zindo_item(db_, 1, {}, {}, {}).error(),
            "No variables to overwrite. At least one field must be overwritten");
  EXPECT_EQ(overwrite_zindo_item(db_, 404, Overwrite<std::string>::set("x"), {}, {}).error(),
            "Failed to insert overwritten zindo item: error returned from database: (code: 787) FOREIGN KEY constraint "
            "failed");
}

TEST_F(Queries, MostOutdatedItemIsChosenByInstant) {
  EXPECT_EQ(ok(select_most_outdated_zindo_item(db_, {})), std::nullopt);
  add(1, {});
  add(2, {});
  add(3, {});
  // 2 was refreshed at 00:30Z, 3 at 00:10Z; as texts, 2's "+09:00" sorts before 3's "Z".
  ok(
      db_.execute("INSERT INTO zindo_item_update_history (zindo_item_id, last_updated_at) VALUES "
                  "(2, '2024-01-01T09:30:00+09:00'), (3, '2024-01-01T00:10:00Z')"));
  auto first = ok(select_most_outdated_zindo_item(db_, {}));
  ASSERT_TRUE(first);
  // An item with no history row comes before those that have one.
  EXPECT_EQ(first->item_id, 1);
  EXPECT_FALSE(first->last_updated_at);
  const std::vector<int64_t> without_1 = {1};
  auto next = ok(select_most_outdated_zindo_item(db_, without_1));
  ASSERT_TRUE(next);
  EXPECT_EQ(next->item_id, 3);
  EXPECT_EQ(next->last_updated_at->unix_seconds, 1704067800);
  const std::vector<int64_t> all = {1, 2, 3};
  EXPECT_EQ(ok(select_most_outdated_zindo_item(db_, all)), std::nullopt);

  ok(record_zindo_item_update(db_, 1, local_time(1704067200, 500'000'000)));
  EXPECT_EQ(*ok(db_.fetch_one("SELECT last_updated_at FROM zindo_item_update_history WHERE zindo_item_id = 1"))
                 .get<std::string>(0),
            "2024-01-01T09:00:00.500+09:00");
  // Item 1 now stands at 00:00:00.5Z, still before 3 at 00:10Z. Its text, with 09:00:00.500, would
  // sort after 3's, so the choice rests on the instant.
  EXPECT_EQ(ok(select_most_outdated_zindo_item(db_, {}))->item_id, 1);

  // A time that cannot be parsed fails the call; it is not taken as never refreshed.
  ok(db_.execute("UPDATE zindo_item_update_history SET last_updated_at = 'soon' WHERE zindo_item_id = 1"));
  EXPECT_EQ(select_most_outdated_zindo_item(db_, {}).error(),
            "Failed to parse last updated at: input contains invalid characters");
}

}  // namespace
}  // namespace database::zindo::testing

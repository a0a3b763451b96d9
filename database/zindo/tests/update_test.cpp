/*
 * Exercises update_zindo_item, which refreshes a stored item from marketplace data: shop,
 * category, item row, tags and variations. The fixture's constructor stores sample_item, a test
 * alters a fresh copy and passes it in, and the tables are then compared as texts joined with '|'
 * or as a whole through snapshot(). The refresh leaves the transaction to its caller, so tests
 * that try several cases let theirs lapse and start again from the same rows. Overrides, the shop
 * link, the published date and the order ids must survive a refresh.
 */
#include <gtest/gtest.h>

#include "database/zindo/store.h"
#include "database/zindo/tests/fixture.h"

namespace database::zindo::testing {
namespace {

using model::zindo::ZindoItem;

// Returns the first column of each row and expects text there, since the value is dereferenced at
// once. Numbers therefore come in joined with || or through CAST, and nullable columns through
// quote(), as NULL joined with anything is NULL.
std::vector<std::string> column_texts(sql::Connection& c, const std::string& query) {
  std::vector<std::string> out;
  for (const auto& row : ok(c.fetch_all(query))) out.push_back(*row.get<std::string>(0));
  return out;
}

// One line per sub category, such as "1|3D|208|Models", sorted by its id. The inner join leaves
// out a parent that has no sub category, so a parent can vanish from the list while its row
// remains.
std::vector<std::string> categories(sql::Connection& c) {
  return column_texts(c,
                      "SELECT p.id || '|' || p.name || '|' || s.id || '|' || s.name FROM sub_categories s "
                      "JOIN parent_categories p ON s.parent_category_id = p.id ORDER BY s.id");
}

class UpdateZindoItem : public StoreTest {
 protected:
  UpdateZindoItem() {
    ok(in_transaction([&](sql::Connection& c) { return insert_zindo_item(c, sample_item()); }));
    // A date far in the past makes a new updated_at visible even when insert and refresh happen
    // within the same second.
    ok(db_.execute("UPDATE zindo_items SET updated_at = '2000-01-01T00:00:00Z'"));
  }
  void store(const ZindoItem& item) {
    ok(in_transaction([&](sql::Connection& c) { return insert_zindo_item(c, item); }));
  }
};

TEST_F(UpdateZindoItem, RewritesTheRecordButNotItsShopDateOrOverrides) {
  ok(db_.execute("INSERT INTO overwritten_zindo_items (zindo_item_id, name) VALUES (100, 'Mine')"));
  ZindoItem fresh = sample_item();
  fresh.name = "New name";
  fresh.shop = {.subdomain = "shop", .name = "Shop 2", .thumbnail_url = std::nullopt};
  fresh.thumbnail_url = std::nullopt;
  fresh.description = "new";
  fresh.adult = true;
  // An hour later than the stored time, to show that the refresh keeps the stored one.
  fresh.published_at = local_time(kPublished + 3600);
  fresh.tags = {"A", "c", "c"};
  fresh.variations = {{.id = 30, .name = std::nullopt, .order_id = 1}, {.id = 40, .name = "Not stored", .order_id = 2}};

  StatementTrace trace(db_);
  ok(in_transaction([&](sql::Connection& c) { return update_zindo_item(c, fresh); }));
  // shop 1, category 3, item 1, tags 3, variation ids 1, one rename, one delete; the transaction's
  // BEGIN and COMMIT besides.
  EXPECT_EQ(trace.count(), 11u + 2u) << ::testing::PrintToString(trace.statements());

  EXPECT_EQ(column_texts(db_, "SELECT subdomain || '|' || name || '|' || quote(thumbnail_url) FROM shops"),
            (std::vector<std::string>{"shop|Shop 2|NULL"}));
  EXPECT_EQ(column_texts(db_,
                         "SELECT name || '|' || shop_subdomain || '|' || quote(thumbnail_url) || '|' || description || "
                         "'|' || adult || '|' || published_at FROM zindo_items"),
            (std::vector<std::string>{"New name|shop|NULL|new|1|2024-01-02T03:04:05+09:00"}));
  EXPECT_NE(column_texts(db_, "SELECT updated_at FROM zindo_items"),
            (std::vector<std::string>{"2000-01-01T00:00:00Z"}));
  EXPECT_EQ(column_texts(db_, "SELECT tag FROM zindo_item_tag_relations ORDER BY tag"),
            (std::vector<std::string>{"A", "c"}));
  // Tag names stay even when no item uses them.
  EXPECT_EQ(column_texts(db_, "SELECT name FROM zindo_tags ORDER BY name"),
            (std::vector<std::string>{"A", "a", "b", "c"}));
  // 30 renamed with its order id kept, 10 gone, 40 not added.
  EXPECT_EQ(column_texts(
                db_, "SELECT id || '|' || quote(variation_name) || '|' || quote(order_id) FROM zindo_item_variations"),
            (std::vector<std::string>{"30|NULL|9"}));

  // Read through the override: its name hides "New name", while its NULL description lets the
  // fresh "new" through.
  auto read = ok(get_zindo_item(db_, 100));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->name, "Mine");
  EXPECT_EQ(read->description, "new");
}

TEST_F(UpdateZindoItem, UnknownShopIsNeitherCreatedNorSwitchedTo) {
  ZindoItem fresh = sample_item();
  fresh.shop = {.subdomain = "elsewhere", .name = "Elsewhere", .thumbnail_url = std::nullopt};
  // The call succeeds although no shop row matches, and the item goes on pointing to the stored
  // shop.
  ok(in_transaction([&](sql::Connection& c) { return update_zindo_item(c, fresh); }));
  EXPECT_EQ(column_texts(db_, "SELECT subdomain || '|' || name FROM shops"), (std::vector<std::string>{"shop|Shop"}));
  EXPECT_EQ(column_texts(db_, "SELECT shop_subdomain FROM zindo_items"), (std::vector<std::string>{"shop"}));
}

TEST_F(UpdateZindoItem, CategoryStep) {
  // Stored: parent 3D (1) with 208 Models, parent Other (2) with 209 Outfits.
  ZindoItem other = sample_item(200);
  other.category = {.parent = "Other", .sub = {.id = 209, .name = "Outfits"}};
  store(other);
  const auto stored = categories(db_);
  // Asserted because the cases below spell out parent ids 1 and 2 and reuse this list where
  // nothing may change.
  ASSERT_EQ(stored, (std::vector<std::string>{"1|3D|208|Models", "2|Other|209|Outfits"}));

  // Both the id and the name decide where the item ends up. 301 "Outfits" under 3D lands on 209,
  // because that name is already stored there, and 209 stays under Other. 209 "Outfits" under 3D
  // matches in id and name, so 209 itself moves to parent 1. 208 "Renamed" under New finds neither
  // its parent nor its name, so parent 3 is created and 208 is rewritten in place.
  struct Case {
    const char* name;
    const char* parent;
    int64_t sub_id;
    const char* sub_name;
    int64_t item_sub_id;                  // the sub category the item row names afterwards
    std::vector<std::string> categories;  // afterwards
  };
  // A marketplace that renames a category or gives a name a new id never makes a refresh fail.
  const Case cases[] = {
      {"sub renamed at the marketplace", "3D", 208, "Models v2", 208, {"1|3D|208|Models v2", "2|Other|209|Outfits"}},
      {"moved to another stored sub category", "3D", 209, "Outfits", 209, {"1|3D|208|Models", "1|3D|209|Outfits"}},
      {"only the parent renamed", "Renamed", 208, "Models", 208, stored},
      {"moved to an unseen sub category under a stored parent",
       "3D",
       300,
       "Music",
       300,
       {"1|3D|208|Models", "2|Other|209|Outfits", "1|3D|300|Music"}},
      {"unseen sub category id, name stored under another id", "3D", 301, "Outfits", 209, stored},
      {"new parent, sub name stored under another id", "New", 500, "Models", 208, stored},
      {"parent and sub renamed, same id", "New", 208, "Renamed", 208, {"3|New|208|Renamed", "2|Other|209|Outfits"}},
  };
  const auto before = snapshot(db_);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    ZindoItem fresh = sample_item();
    fresh.category = {.parent = k.parent, .sub = {.id = k.sub_id, .name = k.sub_name}};
    {
      auto tx = ok(sql::Transaction::begin(db_));
      // Runs on a transaction held by the test, so the uncommitted rows can be inspected through
      // db_, the same connection.
      auto result = update_zindo_item(tx.connection(), fresh);
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(categories(db_), k.categories);
      EXPECT_EQ(column_texts(db_, "SELECT CAST(sub_category AS TEXT) FROM zindo_items WHERE id = 100"),
                (std::vector<std::string>{std::to_string(k.item_sub_id)}));
      // The next refresh with the same data goes through as well.
      auto again = update_zindo_item(tx.connection(), fresh);
      EXPECT_TRUE(again.has_value()) << again.error();
      EXPECT_EQ(categories(db_), k.categories);
    }
    EXPECT_EQ(snapshot(db_), before);
  }
}

TEST_F(UpdateZindoItem, TagRelationsBecomeTheFreshTags) {
  struct Case {
    std::vector<std::string> fresh;
    std::vector<std::string> relations;
    size_t statements;
  };
  // The three statements add missing tag names, delete the old relations and insert the new ones.
  // An empty list leaves just the delete. A repeated "b" gives one relation.
  const Case cases[] = {
      {{"A", "b"}, {"A", "b"}, 3},
      {{"b", "new", "b"}, {"b", "new"}, 3},
      {{}, {}, 1},
  };
  for (const auto& k : cases) {
    ZindoItem fresh = sample_item();
    fresh.tags = k.fresh;
    auto tx = ok(sql::Transaction::begin(db_));
    size_t tag_statements = 0;
    {
      StatementTrace trace(db_);
      ok(update_zindo_item(tx.connection(), fresh));
      for (const auto& s : trace.statements())
        tag_statements += s.find("zindo_tags") != std::string::npos || s.find("tag_relations") != std::string::npos;
    }
    EXPECT_EQ(tag_statements, k.statements);
    EXPECT_EQ(column_texts(db_, "SELECT tag FROM zindo_item_tag_relations ORDER BY tag"), k.relations);
    EXPECT_EQ(column_texts(db_, "SELECT count(*) || '' FROM zindo_tags WHERE name IN ('A', 'a', 'b')"),
              (std::vector<std::string>{"3"}));
  }
}

TEST_F(UpdateZindoItem, VariationsAreRenamedOrDeletedNeverAdded) {
  // Stored: 10 (no name, no order id), 30 "Full" with order id 9.
  struct Case {
    const char* name;
    std::vector<model::zindo::ZindoVariation> fresh;
    std::vector<std::string> stored;
  };
  // In the first case 10 is not listed and goes, 30 takes the new name but keeps order id 9
  // instead of 1, and 99 is ignored because the refresh adds no variations. An empty list deletes
  // both stored variations.
  const Case cases[] = {
      {"renamed, one missing, one new", {{30, "Renamed", 1}, {99, "New", 2}}, {"30|'Renamed'|9"}},
      {"names set and cleared",
       {{10, "Named", std::nullopt}, {30, std::nullopt, std::nullopt}},
       {"10|'Named'|NULL", "30|NULL|9"}},
      {"none listed", {}, {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    ZindoItem fresh = sample_item();
    fresh.variations = k.fresh;
    auto tx = ok(sql::Transaction::begin(db_));
    ok(update_zindo_item(tx.connection(), fresh));
    EXPECT_EQ(column_texts(db_,
                           "SELECT id || '|' || quote(variation_name) || '|' || quote(order_id) FROM "
                           "zindo_item_variations ORDER BY id"),
              k.stored);
  }
}

// A plain TEST, since the function works on two lists without a database. {3, 1, 2} against {1}
// leaves {3, 2}: the stored order is kept, not sorted. A refreshed id that is not stored, as in
// the first case, has no effect.
TEST(FindOutdatedVariationIds, KeepsStoredIdsNotRefreshedInStoredOrder) {
  struct Case {
    std::vector<int64_t> stored, refreshed, outdated;
  };
  const Case cases[] = {
      {{}, {1}, {}},
      {{3, 1, 2}, {}, {3, 1, 2}},
      {{3, 1, 2}, {1}, {3, 2}},
      {{3, 1, 2}, {2, 3, 1}, {}},
  };
  for (const auto& k : cases) EXPECT_EQ(find_outdated_variation_ids(k.stored, k.refreshed), k.outdated);
}

// Each statement's failure is reported under its own phrase, stops the refresh, and the caller's
// rollback leaves the record as it was.
TEST_F(UpdateZindoItem, FailuresCarryTheirStepPhraseAndRollBack) {
  ok(db_.execute("INSERT INTO overwritten_zindo_items (zindo_item_id, name) VALUES (100, 'Mine')"));
  const auto before = snapshot(db_);
  ZindoItem fresh = sample_item();
  fresh.name = "New";
  fresh.variations = {{30, "Renamed", std::nullopt}};  // renames 30, deletes 10
  // With the stored parent and id 208 the category step goes straight to its update; the sub
  // category lookup runs here because the parent is unknown.
  ZindoItem unknown_parent = fresh;
  unknown_parent.category.parent = "Unknown";

  // 1811 is SQLite's code for a constraint raised by a trigger, and 9 the one for an interrupted
  // statement.
  constexpr const char* kInjected = "error returned from database: (code: 1811) injected failure";
  constexpr const char* kInterrupted = "error returned from database: (code: 9) interrupted";
  // A case sets either trigger or interrupted, never both: a trigger can fail a write, but SQLite
  // has none for reads, so those are interrupted. last_statement is what the refresh was running
  // when it stopped.
  struct Case {
    const char* trigger;
    const char* interrupted;
    std::string expected;
    const char* last_statement;
    const ZindoItem* item;
  };
  const Case cases[] = {
      {"BEFORE UPDATE ON main.shops", nullptr, std::string("Failed to update zindo shop: ") + kInjected, "UPDATE shops",
       &fresh},
      {nullptr, "SELECT COUNT(*) FROM parent_categories",
       std::string("Failed to check parent category existence: ") + kInterrupted,
       "SELECT COUNT(*) FROM parent_categories", &fresh},
      {nullptr, "SELECT id FROM parent_categories", std::string("Failed to get parent category id: ") + kInterrupted,
       "SELECT id FROM parent_categories", &fresh},
      {"BEFORE UPDATE ON main.sub_categories", nullptr, std::string("Failed to update zindo category: ") + kInjected,
       "UPDATE sub_categories", &fresh},
      {nullptr, "SELECT id FROM sub_categories", std::string("Failed to check sub category existence: ") + kInterrupted,
       "SELECT id FROM sub_categories", &unknown_parent},
      {"BEFORE UPDATE ON main.zindo_items", nullptr, std::string("Failed to update zindo item: ") + kInjected,
       "UPDATE zindo_items", &fresh},
      {"BEFORE INSERT ON main.zindo_tags", nullptr, std::string("Failed to insert zindo tags: ") + kInjected,
       "INSERT OR IGNORE INTO zindo_tags", &fresh},
      {"BEFORE DELETE ON main.zindo_item_tag_relations", nullptr,
       std::string("Failed to delete zindo item tag relations: ") + kInjected, "DELETE FROM zindo_item_tag_relations",
       &fresh},
      {"BEFORE INSERT ON main.zindo_item_tag_relations", nullptr,
       std::string("Failed to insert zindo item tag relations: ") + kInjected,
       "INSERT OR IGNORE INTO zindo_item_tag_relations", &fresh},
      {nullptr, "SELECT id FROM zindo_item_variations",
       std::string("Failed to fetch outdated variation ids: ") + kInterrupted, "SELECT id FROM zindo_item_variations",
       &fresh},
      {"BEFORE UPDATE ON main.zindo_item_variations", nullptr,
       std::string("Failed to update zindo item variation: ") + kInjected, "UPDATE zindo_item_variations", &fresh},
      {"BEFORE DELETE ON main.zindo_item_variations", nullptr,
       std::string("Failed to delete outdated variation: ") + kInjected, "DELETE FROM zindo_item_variations", &fresh},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.expected);
    core::Result<void> result;
    std::vector<std::string> statements;
    {
      auto tx = ok(sql::Transaction::begin(db_));
      // Set inside the transaction: SQLite rolls back schema changes too, so the trigger does not
      // outlive its case.
      if (k.trigger != nullptr) fail_writes(db_, k.trigger);
      {
        StatementTrace trace(db_, k.interrupted != nullptr ? k.interrupted : "");
        result = update_zindo_item(tx.connection(), *k.item);
        statements = trace.statements();
      }
      // The refresh reports the failure and leaves the transaction open; ending it is the caller's
      // part.
      EXPECT_TRUE(db_.in_transaction());
    }
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), k.expected);
    ASSERT_FALSE(statements.empty());
    // The failing statement is the last one run, which shows that no later step was tried.
    EXPECT_TRUE(statements.back().starts_with(k.last_statement)) << statements.back();
    EXPECT_EQ(snapshot(db_), before);
  }
  // After the last rollback the record is still readable, with the override from the start in
  // force.
  auto read = ok(get_zindo_item(db_, 100));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->name, "Mine");
}

}  // namespace
}  // namespace database::zindo::testing

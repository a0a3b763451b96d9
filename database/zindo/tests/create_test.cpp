/*
 * Checks that insert_zindo_item stores a record correctly, copes with seeing it again and reports
 * failures, and checks the text form of the publishing time. The database tests start from a
 * freshly migrated database, insert through a transaction, then read the tables back with plain
 * SQL or a full snapshot. Where the result alone is not enough, a StatementTrace shows which
 * statements were sent, and injected failures stop the insertion at a chosen step.
 */
#include <gtest/gtest.h>

#include "database/zindo/store.h"
#include "database/zindo/tests/fixture.h"

namespace database::zindo::testing {
namespace {

using model::zindo::ZindoItem;

// Reads column 0 of each row and dereferences it unchecked, so a query must yield one text value
// that is not NULL. In SQLite a NULL operand makes a whole || chain NULL, which is why nullable
// columns go through quote(): it gives the text NULL for NULL and puts strings in single quotes.
std::vector<std::string> column_texts(sql::Connection& c, const std::string& query) {
  std::vector<std::string> out;
  for (const auto& row : ok(c.fetch_all(query))) out.push_back(*row.get<std::string>(0));
  return out;
}

class InsertZindoItem : public StoreTest {};

TEST_F(InsertZindoItem, WritesEveryFieldToItsColumn) {
  ZindoItem sparse = sample_item(101);
  sparse.shop = {.subdomain = "bare", .name = "Bare", .thumbnail_url = std::nullopt};
  sparse.thumbnail_url = std::nullopt;
  // An empty description must come back as '' and stay distinct from NULL, unlike the missing
  // thumbnail above.
  sparse.description = "";
  sparse.adult = true;
  sparse.tags = {};
  sparse.variations = {{.id = 5, .name = std::nullopt, .order_id = std::nullopt}};
  ok(in_transaction([&](sql::Connection& c) { return insert_zindo_item(c, sample_item()); }));
  ok(in_transaction([&](sql::Connection& c) { return insert_zindo_item(c, sparse); }));

  EXPECT_EQ(column_texts(db_, "SELECT subdomain || '|' || name || '|' || quote(thumbnail_url) FROM shops ORDER BY 1"),
            (std::vector<std::string>{"bare|Bare|NULL", "shop|Shop|'https://shop/t.png'"}));
  // Both items carry the same category, so the second insertion must reuse the rows and leave a
  // single pair.
  EXPECT_EQ(column_texts(db_,
                         "SELECT p.id || '|' || p.name || '|' || s.id || '|' || s.name FROM parent_categories p "
                         "JOIN sub_categories s ON s.parent_category_id = p.id"),
            (std::vector<std::string>{"1|3D|208|Models"}));
  // The sample time is 18:04:05 UTC on 1 January; the fixture's zone is nine hours ahead, hence
  // 03:04:05+09:00 on the 2nd.
  EXPECT_EQ(column_texts(db_,
                         "SELECT id || '|' || name || '|' || shop_subdomain || '|' || quote(thumbnail_url) || '|' || "
                         "sub_category || '|' || quote(description) || '|' || adult || '|' || published_at "
                         "FROM zindo_items ORDER BY id"),
            (std::vector<std::string>{
                "100|Avatar|shop|'https://item/t.png'|208|'An avatar'|0|2024-01-02T03:04:05+09:00",
                "101|Avatar|bare|NULL|208|''|1|2024-01-02T03:04:05+09:00",
            }));
  // Tags differing only in case are separate rows, and the default byte order sorts "A" before
  // "a".
  EXPECT_EQ(column_texts(db_, "SELECT name FROM zindo_tags ORDER BY name"), (std::vector<std::string>{"A", "a", "b"}));
  EXPECT_EQ(column_texts(db_, "SELECT zindo_item_id || '|' || tag FROM zindo_item_tag_relations ORDER BY 1"),
            (std::vector<std::string>{"100|A", "100|a", "100|b"}));
  EXPECT_EQ(column_texts(db_,
                         "SELECT id || '|' || zindo_item_id || '|' || quote(variation_name) || '|' || quote(order_id) "
                         "FROM zindo_item_variations ORDER BY id"),
            (std::vector<std::string>{"5|101|NULL|NULL", "10|100|NULL|NULL", "30|100|'Full'|9"}));
}

// Needs no database or time zone setup, since each case supplies its own offset in seconds. The
// fraction takes three, six or nine digits, the shortest group that loses nothing: 500'000'000
// nanoseconds give .500. A zero offset is written +00:00, not Z, and 18:04:05 less 5:30 gives
// 12:34:05-05:30.
TEST(PublishedAtText, LocalOffsetAndFractionOnlyWhenNotZero) {
  struct Case {
    uint32_t nanos;
    int32_t offset;
    const char* expected;
  };
  const Case cases[] = {
      {0, 9 * 3600, "2024-01-02T03:04:05+09:00"},
      {123'000'000, 9 * 3600, "2024-01-02T03:04:05.123+09:00"},
      {123'456'000, 9 * 3600, "2024-01-02T03:04:05.123456+09:00"},
      {123'456'789, 9 * 3600, "2024-01-02T03:04:05.123456789+09:00"},
      {500'000'000, 0, "2024-01-01T18:04:05.500+00:00"},
      {0, -(5 * 3600 + 30 * 60), "2024-01-01T12:34:05-05:30"},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(published_at_text({kPublished, k.nanos, k.offset}), k.expected) << k.expected;
  }
}

TEST_F(InsertZindoItem, RepeatedInsertionOnlyAddsAndReplacesTagRelations) {
  ok(in_transaction([&](sql::Connection& c) { return insert_zindo_item(c, sample_item()); }));
  // A fixed old timestamp makes any refresh of updated_at by the second insertion visible in the
  // snapshot, even if both insertions happen within the same instant.
  ok(db_.execute("UPDATE zindo_items SET updated_at = '2000-01-01T00:00:00Z'"));
  const auto before = snapshot(db_);

  ZindoItem again = sample_item();
  again.name = "Renamed";
  again.shop.name = "Other shop";
  again.shop.thumbnail_url = std::nullopt;
  again.thumbnail_url = std::nullopt;
  again.description = "changed";
  again.adult = true;
  again.published_at = local_time(kPublished + 86400, 5'000'000);
  again.category.sub.id = 209;  // an id the store does not know, under a name it knows
  again.tags = {"c", "A"};
  again.variations = {{.id = 30, .name = "Renamed", .order_id = 1}, {.id = 40, .name = "New", .order_id = 2}};
  ok(in_transaction([&](sql::Connection& c) { return insert_zindo_item(c, again); }));

  auto after = snapshot(db_);
  // The stored row wins for these four tables, although the shop, the category id and nearly every
  // item field differ in the new record. The at() call also throws if a table was empty before,
  // because snapshot adds no entry for a table without rows.
  for (const char* table : {"shops", "parent_categories", "sub_categories", "zindo_items"})
    EXPECT_EQ(after[table], before.at(table)) << table;
  // Tags are only ever added here: 'a' and 'b' stay although the item no longer refers to them.
  EXPECT_EQ(after["zindo_tags"], (std::vector<std::string>{"'A'", "'a'", "'b'", "'c'"}));
  EXPECT_EQ(after["zindo_item_tag_relations"], (std::vector<std::string>{"100|'A'", "100|'c'"}));
  // Variations are matched by id: 30 keeps its old name and order, 40 is added, and 10 stays
  // although the new record lacks it.
  EXPECT_EQ(after["zindo_item_variations"],
            (std::vector<std::string>{"10|100|NULL|NULL", "30|100|'Full'|9", "40|100|'New'|2"}));
}

TEST_F(InsertZindoItem, TagListsShapeTheTagStatements) {
  ok(in_transaction([&](sql::Connection& c) { return insert_zindo_item(c, sample_item()); }));

  ZindoItem no_tags = sample_item();
  no_tags.tags = {};
  StatementTrace trace(db_);
  ok(in_transaction([&](sql::Connection& c) { return insert_zindo_item(c, no_tags); }));
  // An empty tag list skips the tag step entirely, including the DELETE, so the relations already
  // stored survive. An empty list therefore does not clear an item's tags.
  EXPECT_EQ(trace.count("INSERT OR IGNORE INTO zindo_tags"), 0u);
  EXPECT_EQ(trace.count("DELETE FROM zindo_item_tag_relations"), 0u);
  EXPECT_EQ(trace.count("INSERT OR IGNORE INTO zindo_item_tag_relations"), 0u);
  EXPECT_EQ(column_texts(db_, "SELECT tag FROM zindo_item_tag_relations ORDER BY tag"),
            (std::vector<std::string>{"A", "a", "b"}));

  ZindoItem twice = sample_item();
  // The repeated "x" still gets its own placeholder, so three groups are expected below; OR IGNORE
  // drops the duplicate row.
  twice.tags = {"x", "y", "x"};
  // Forgets the statements of the previous insertion and of the check above, so the counts cover
  // only the next one.
  trace.clear();
  ok(in_transaction([&](sql::Connection& c) { return insert_zindo_item(c, twice); }));
  // One multi-row statement each, whatever the number of tags.
  EXPECT_EQ(trace.count("INSERT OR IGNORE INTO zindo_tags (name) VALUES (?), (?), (?)"), 1u);
  EXPECT_EQ(
      trace.count("INSERT OR IGNORE INTO zindo_item_tag_relations (zindo_item_id, tag) VALUES (?, ?), (?, ?), (?, ?)"),
      1u);
  EXPECT_EQ(column_texts(db_, "SELECT tag FROM zindo_item_tag_relations ORDER BY tag"),
            (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(column_texts(db_, "SELECT name FROM zindo_tags WHERE name = 'x'"), (std::vector<std::string>{"x"}));
}

TEST_F(InsertZindoItem, CategoryStep) {
  // Stored before each case: parent "3D" (id 1) with sub category 208 "Models".
  struct Case {
    const char* name;
    const char* parent;
    int64_t sub_id;
    const char* sub_name;
    int64_t item_sub_id;                  // the sub category the item row names afterwards
    std::vector<std::string> categories;  // parent id|parent|sub id|sub name afterwards
    // Counts the lookups as well as the writes. A known sub category name needs one lookup;
    // otherwise a parent lookup and a sub category write follow, making three, and a new parent
    // adds its own insert, making four.
    size_t category_statements;
  };
  // A marketplace that renames a category or gives a name a new id never makes an import fail.
  const Case cases[] = {
      {"sub name known under its id", "3D", 208, "Models", 208, {"1|3D|208|Models"}, 1},
      {"sub name known, parent name differs", "Other", 208, "Models", 208, {"1|3D|208|Models"}, 1},
      {"stored parent, new sub", "3D", 300, "Outfits", 300, {"1|3D|208|Models", "1|3D|300|Outfits"}, 3},
      {"new parent, new sub", "Audio", 300, "Music", 300, {"1|3D|208|Models", "2|Audio|300|Music"}, 4},
      {"sub name known under another id", "3D", 999, "Models", 208, {"1|3D|208|Models"}, 1},
      {"sub id known under another name", "3D", 208, "Renamed", 208, {"1|3D|208|Renamed"}, 3},
      {"sub renamed and under a new parent", "Audio", 208, "Renamed", 208, {"2|Audio|208|Renamed"}, 4},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Clears items before the sub categories they name, and those before their parents. Removing
    // the sqlite_sequence row restarts the parent ids at 1, which the expected "1|3D" and
    // "2|Audio" depend on.
    ok(
        db_.execute("DELETE FROM zindo_items; DELETE FROM sub_categories; DELETE FROM parent_categories;"
                    "DELETE FROM sqlite_sequence WHERE name = 'parent_categories'"));
    // Stores the starting category through item 1, so that item 100 is still new. Its row would
    // otherwise be ignored as a duplicate and keep the old sub category.
    ok(in_transaction([&](sql::Connection& c) { return insert_zindo_item(c, sample_item(1)); }));

    ZindoItem item = sample_item();
    item.category = {.parent = k.parent, .sub = {.id = k.sub_id, .name = k.sub_name}};
    size_t category_statements = 0;
    core::Result<void> result;
    {
      // The trace ends with this block, so the checks and the second insertion below are not
      // counted.
      StatementTrace trace(db_);
      result = in_transaction([&](sql::Connection& c) { return insert_zindo_item(c, item); });
      for (const auto& s : trace.statements())
        category_statements += s.find("_categories") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(category_statements, k.category_statements);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(column_texts(db_, "SELECT CAST(sub_category AS TEXT) FROM zindo_items WHERE id = 100"),
              (std::vector<std::string>{std::to_string(k.item_sub_id)}));
    // The same record again goes through as well.
    auto again = in_transaction([&](sql::Connection& c) { return insert_zindo_item(c, item); });
    EXPECT_TRUE(again.has_value()) << again.error();
    // Compared after both insertions, so repeating the record must not change the categories. The
    // inner join leaves out a parent with no sub category, as "3D" is once 208 has moved to
    // "Audio".
    EXPECT_EQ(column_texts(db_,
                           "SELECT p.id || '|' || p.name || '|' || s.id || '|' || s.name FROM parent_categories p "
                           "JOIN sub_categories s ON s.parent_category_id = p.id ORDER BY s.id"),
              k.categories);
  }
}

// Each statement's failure is reported under its own phrase, stops the insertion, and leaves
// nothing behind once the caller drops its transaction.
TEST_F(InsertZindoItem, FailuresCarryTheirStepPhraseAndRollBack) {
  // The stored item matters for the DELETE case: SQLite triggers fire per row, so without existing
  // tag relations that failure would never occur.
  ok(in_transaction([&](sql::Connection& c) { return insert_zindo_item(c, sample_item()); }));
  const auto before = snapshot(db_);
  // Same item again under a category the store has never seen, so every statement runs.
  ZindoItem item = sample_item();
  item.category = {.parent = "Audio", .sub = {.id = 300, .name = "Music"}};

  constexpr const char* kInjected = "error returned from database: (code: 1811) injected failure";
  constexpr const char* kInterrupted = "error returned from database: (code: 9) interrupted";
  struct Case {
    // Each case sets either this or the field below, never both.
    const char* trigger;      // write failure: "BEFORE ... ON main.table"
    const char* interrupted;  // query failure: the statement's first words
    std::string expected;
    const char* last_statement;  // nothing after the failing step runs
  };
  const Case cases[] = {
      {"BEFORE INSERT ON main.shops", nullptr, std::string("Failed to insert shop: ") + kInjected,
       "INSERT OR IGNORE INTO shops"},
      {nullptr, "SELECT id FROM sub_categories", std::string("Failed to check sub category existence: ") + kInterrupted,
       "SELECT id FROM sub_categories"},
      {nullptr, "SELECT id FROM parent_categories", std::string("Failed to get parent category: ") + kInterrupted,
       "SELECT id FROM parent_categories"},
      {"BEFORE INSERT ON main.parent_categories", nullptr,
       std::string("Failed to insert parent category: ") + kInjected, "INSERT INTO parent_categories"},
      {"BEFORE INSERT ON main.sub_categories", nullptr, std::string("Failed to insert sub category: ") + kInjected,
       "INSERT INTO sub_categories"},
      {"BEFORE INSERT ON main.zindo_items", nullptr, std::string("Failed to insert zindo item: ") + kInjected,
       "INSERT OR IGNORE INTO zindo_items"},
      {"BEFORE INSERT ON main.zindo_tags", nullptr, std::string("Failed to insert zindo tags: ") + kInjected,
       "INSERT OR IGNORE INTO zindo_tags"},
      {"BEFORE DELETE ON main.zindo_item_tag_relations", nullptr,
       std::string("Failed to delete zindo item tag relations: ") + kInjected, "DELETE FROM zindo_item_tag_relations"},
      {"BEFORE INSERT ON main.zindo_item_tag_relations", nullptr,
       std::string("Failed to insert zindo item tag relations: ") + kInjected,
       "INSERT OR IGNORE INTO zindo_item_tag_relations"},
      {"BEFORE INSERT ON main.zindo_item_variations", nullptr,
       std::string("Failed to insert zindo item variation: ") + kInjected,
       "INSERT OR IGNORE INTO zindo_item_variations"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.expected);
    core::Result<void> result;
    std::vector<std::string> statements;
    {
      // Opened by hand, not through in_transaction, so that the trigger is created inside the
      // transaction and disappears with its rollback. Otherwise it would break the following cases
      // too.
      auto tx = ok(sql::Transaction::begin(db_));
      if (k.trigger != nullptr) fail_writes(db_, k.trigger);
      {
        // Starts after the trigger is created, so only statements sent by insert_zindo_item are
        // recorded.
        StatementTrace trace(db_, k.interrupted != nullptr ? k.interrupted : "");
        result = insert_zindo_item(tx.connection(), item);
        statements = trace.statements();
      }
      // The insertion must leave the transaction open on failure; ending it is the caller's job.
      // Here tx goes out of scope uncommitted just below, which rolls it back before the final
      // snapshot.
      EXPECT_TRUE(db_.in_transaction());
    }
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), k.expected);
    ASSERT_FALSE(statements.empty());
    EXPECT_TRUE(statements.back().starts_with(k.last_statement)) << statements.back();
    EXPECT_EQ(snapshot(db_), before);
  }
}

}  // namespace
}  // namespace database::zindo::testing

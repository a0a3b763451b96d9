/*
 * Exercises the reads of a stored item: one by its id, one by the id of a variation, and several
 * at once. A record goes in through insert_zindo_item inside a transaction, raw SQL on the same
 * connection puts single columns into the state under test, and the reads run against that.
 * StatementTrace counts the statements issued while it lives, or makes a chosen one fail, so it
 * has to be created after the set-up writes.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "database/zindo/store.h"
#include "database/zindo/tests/fixture.h"

namespace database::zindo::testing {
namespace {

using model::zindo::ZindoItem;
using model::zindo::ZindoVariation;

class GetZindoItem : public StoreTest {
 protected:
  void store(const ZindoItem& item) {
    ok(in_transaction([&](sql::Connection& c) { return insert_zindo_item(c, item); }));
  }
  // The record as the store gives it back: tags by name, variations by id.
  static ZindoItem as_read(ZindoItem item) {
    // std::string compares bytes, so "A" (0x41) comes before "a" (0x61). The item was taken by
    // value, so the caller's copy keeps its order.
    std::sort(item.tags.begin(), item.tags.end());
    std::sort(item.variations.begin(), item.variations.end(), [](auto& a, auto& b) { return a.id < b.id; });
    return item;
  }
};

TEST_F(GetZindoItem, ReadsBackTheStoredRecordInThreeStatements) {
  store(sample_item());
  // Created after store(), so the inserts are not in the count. The three statements read the item
  // row, its tags and its variations.
  StatementTrace trace(db_);
  auto item = ok(get_zindo_item(db_, 100));
  EXPECT_EQ(trace.count(), 3u);
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(*item, as_read(sample_item()));
  // Byte order of the names: capitals first.
  EXPECT_EQ(item->tags, (std::vector<std::string>{"A", "a", "b"}));
  EXPECT_EQ(item->variations, (std::vector<ZindoVariation>{{10, std::nullopt, std::nullopt}, {30, "Full", 9}}));
}

// Item 100 is stored, so the miss comes from the id and not from an empty table. With no item row
// there is nothing to attach tags or variations to, and those two reads are skipped.
TEST_F(GetZindoItem, AbsentItemIsNoneAfterOneStatement) {
  store(sample_item());
  StatementTrace trace(db_);
  EXPECT_EQ(ok(get_zindo_item(db_, 999)), std::nullopt);
  EXPECT_EQ(trace.count(), 1u);
}

// Each override column falls back on its own: NULL leaves the marketplace value in place, while an
// empty string or 0 is a set value and wins. A description that is NULL in the item row and has no
// override comes out as the empty string.
TEST_F(GetZindoItem, OverridesWinWhereSet) {
  struct Case {
    const char* name;
    const char* stored;    // description and adult of the item row
    const char* override;  // row of overwritten_zindo_items, or null for none
    std::string expected_name;
    std::string expected_description;
    bool expected_adult;
  };
  const Case cases[] = {
      {"no override row", "'Stored', 0", nullptr, "Avatar", "Stored", false},
      {"name only", "'Stored', 0", "'Mine', NULL, NULL", "Mine", "Stored", false},
      {"empty description", "'Stored', 0", "NULL, '', NULL", "Avatar", "", false},
      {"NULL description, no override", "NULL, 0", nullptr, "Avatar", "", false},
      {"NULL description, NULL override", "NULL, 0", "NULL, NULL, NULL", "Avatar", "", false},
      {"adult set by override", "'Stored', 0", "NULL, NULL, 1", "Avatar", "Stored", true},
      {"adult cleared by override", "'Stored', 1", "NULL, NULL, 0", "Avatar", "Stored", false},
  };
  store(sample_item());
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Not committed: the transaction ends with the iteration and takes the update and the override
    // row with it. Otherwise the second override insert for item 100 would collide with the first,
    // since zindo_item_id is unique in that table.
    auto tx = ok(sql::Transaction::begin(db_));
    ok(db_.execute(std::string("UPDATE zindo_items SET (description, adult) = (") + k.stored + ")"));
    if (k.override != nullptr)
      ok(db_.execute(std::string("INSERT INTO overwritten_zindo_items VALUES (100, ") + k.override + ")"));
    auto item = ok(get_zindo_item(db_, 100));
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->name, k.expected_name);
    EXPECT_EQ(item->description, k.expected_description);
    EXPECT_EQ(item->adult, k.expected_adult);
  }
}

TEST_F(GetZindoItem, AbsentThumbnailsAndEmptyListsStayAbsent) {
  ZindoItem bare = sample_item();
  bare.thumbnail_url = std::nullopt;
  bare.shop.thumbnail_url = std::nullopt;
  bare.tags = {};
  bare.variations = {};
  store(bare);
  // Tags the user set are not part of the marketplace record.
  ok(db_.execute("INSERT INTO overwritten_zindo_item_tags VALUES (100, 'mine')"));
  EXPECT_EQ(ok(get_zindo_item(db_, 100)), bare);
}

TEST_F(GetZindoItem, VariationsComeInIdOrder) {
  ZindoItem item = sample_item();
  item.variations = {{30, "c", 3}, {10, std::nullopt, std::nullopt}, {20, "b", std::nullopt}};
  store(item);
  auto read = ok(get_zindo_item(db_, 100));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->variations,
            (std::vector<ZindoVariation>{{10, std::nullopt, std::nullopt}, {20, "b", std::nullopt}, {30, "c", 3}}));
  EXPECT_EQ(ok(get_zindo_item_variations(db_, 100)), read->variations);
}

// The first four texts name the same second in different ways: 13:04:05.25 at -05:00 is
// 18:04:05.25Z, which is 03:04:05.25 on the next day at +09:00. The separator may be T, t or a
// space, and the zone Z, z or an offset, but it must be there. The leap second 23:59:60 reads as
// the following midnight, 1483228800.
TEST_F(GetZindoItem, PublishedAtIsParsedIntoLocalTime) {
  struct Case {
    const char* stored;
    int64_t unix_seconds;  // when it parses
    uint32_t nanos;
    const char* error;  // otherwise
  };
  const Case cases[] = {
      {"2024-01-02T03:04:05+09:00", kPublished, 0, nullptr},
      {"2024-01-01T18:04:05Z", kPublished, 0, nullptr},
      {"2024-01-01 18:04:05z", kPublished, 0, nullptr},
      {"2024-01-01t13:04:05.25-05:00", kPublished, 250'000'000, nullptr},
      {"2016-12-31T23:59:60Z", 1483228800, 0, nullptr},
      {"", 0, 0, "Failed to parse published_at: premature end of input"},
      {"2024-01-02T03:04:05", 0, 0, "Failed to parse published_at: premature end of input"},
      {"2024-01-02X03:04:05Z", 0, 0, "Failed to parse published_at: input contains invalid characters"},
      {"2024-02-30T03:04:05Z", 0, 0, "Failed to parse published_at: input is out of range"},
      {"2024-01-02T03:04:05Z ", 0, 0, "Failed to parse published_at: trailing input"},
  };
  store(sample_item());
  for (const auto& k : cases) {
    SCOPED_TRACE(k.stored);
    ok(db_.execute("UPDATE zindo_items SET published_at = $1", sql::values(k.stored)));
    StatementTrace trace(db_);
    auto item = get_zindo_item(db_, 100);
    if (k.error == nullptr) {
      ASSERT_TRUE(item.has_value()) << item.error();
      EXPECT_EQ((*item)->published_at, local_time(k.unix_seconds, k.nanos));
      EXPECT_EQ((*item)->published_at.offset_seconds, 9 * 3600);
    } else {
      ASSERT_FALSE(item.has_value());
      EXPECT_EQ(item.error(), k.error);
      // Neither the tags nor the variations are read.
      EXPECT_EQ(trace.count(), 1u);
    }
  }
}

TEST_F(GetZindoItem, QueryFailuresCarryTheirPhrase) {
  constexpr const char* kInterrupted = "error returned from database: (code: 9) interrupted";
  struct Case {
    const char* statement;
    std::string expected;
  };
  const Case cases[] = {
      {"SELECT ZND_ITM.id", std::string("Failed to fetch zindo item: ") + kInterrupted},
      {"SELECT zt.name", std::string("Failed to fetch zindo item tags: ") + kInterrupted},
      {"SELECT\nid,\nvariation_name", std::string("Failed to fetch zindo item variations: ") + kInterrupted},
  };
  store(sample_item());
  for (const auto& k : cases) {
    SCOPED_TRACE(k.statement);
    // The second argument picks the statement to fail. The interruption ends with the trace at the
    // close of each iteration: in the third case the item and tag reads must succeed again before
    // the variation read can fail.
    StatementTrace trace(db_, k.statement);
    auto direct = get_zindo_item(db_, 100);
    ASSERT_FALSE(direct.has_value());
    EXPECT_EQ(direct.error(), k.expected);
  }
  {
    StatementTrace trace(db_, "SELECT zindo_item_id");
    auto by_variation = find_zindo_item_by_variation_id(db_, 30);
    ASSERT_FALSE(by_variation.has_value());
    EXPECT_EQ(by_variation.error(), std::string("Failed to fetch zindo item by variation id: ") + kInterrupted);
  }
  {
    // The owner's read fails under its own phrase, with nothing added.
    StatementTrace trace(db_, "SELECT zt.name");
    auto by_variation = find_zindo_item_by_variation_id(db_, 30);
    ASSERT_FALSE(by_variation.has_value());
    EXPECT_EQ(by_variation.error(), std::string("Failed to fetch zindo item tags: ") + kInterrupted);
  }
  // A text column that does not hold text.
  ok(db_.execute("UPDATE shops SET name = x'00ff'"));
  // SQLite's TEXT affinity leaves a blob unconverted, so the bad value reaches the decoder. The
  // shop's name is read with the item row, hence the item phrase.
  auto item = get_zindo_item(db_, 100);
  ASSERT_FALSE(item.has_value());
  EXPECT_EQ(item.error(),
            "Failed to fetch zindo item: error occurred while decoding column 7: mismatched types; expected a value of "
            "SQL type TEXT, found BLOB");
}

TEST_F(GetZindoItem, FindByVariationIdReadsTheOwnerWithAllVariations) {
  store(sample_item());
  StatementTrace trace(db_);
  EXPECT_EQ(ok(find_zindo_item_by_variation_id(db_, 999)), std::nullopt);
  EXPECT_EQ(trace.count(), 1u);
  EXPECT_EQ(ok(find_zindo_item_by_variation_id(db_, 30)), as_read(sample_item()));
}

// The three records differ where grouping could go wrong: 200 shares the tag "A" with 100 but has
// its own shop and category, and 300 has no tags or variations.
TEST_F(GetZindoItem, BatchGivesTheSameRecordsInThreeStatements) {
  ZindoItem second = sample_item(200);
  second.shop = {.subdomain = "other", .name = "Other", .thumbnail_url = std::nullopt};
  second.category = {.parent = "Audio", .sub = {.id = 300, .name = "Music"}};
  second.tags = {"z", "A"};
  second.variations = {{50, "x", 1}, {40, std::nullopt, std::nullopt}};
  ZindoItem bare = sample_item(300);
  bare.tags = {};
  bare.variations = {};
  store(sample_item());
  store(second);
  store(bare);
  ok(db_.execute("INSERT INTO overwritten_zindo_items VALUES (200, 'Mine', '', 1)"));

  // Out of order, with 100 twice and 999 not stored: the result is keyed by id, so the double
  // collapses and the absent id has no entry, leaving 3.
  const std::vector<int64_t> ids = {300, 999, 100, 200, 100};
  StatementTrace trace(db_);
  auto items = ok(get_zindo_items(db_, ids));
  // Must come before the loop, whose single reads run on the traced connection too. Each statement
  // covers the whole batch, so three items cost no more than one.
  EXPECT_EQ(trace.count(), 3u);
  ASSERT_EQ(items.size(), 3u);
  for (const int64_t id : {100, 200, 300}) EXPECT_EQ(items.at(id), *ok(get_zindo_item(db_, id))) << id;

  trace.clear();
  EXPECT_TRUE(ok(get_zindo_items(db_, {})).empty());
  // An empty id list returns without a query; ids that match nothing stop after the item query.
  EXPECT_EQ(trace.count(), 0u);
  const std::vector<int64_t> absent = {7, 8};
  EXPECT_TRUE(ok(get_zindo_items(db_, absent)).empty());
  EXPECT_EQ(trace.count(), 1u);
}

// The two rows are broken in different ways, so the message tells which one was reported. Asking
// for {2, 1} must give item 2's trailing space, although 1 is the lower id.
TEST_F(GetZindoItem, BatchReportsTheFirstUnreadableRecordInCallerOrder) {
  store(sample_item(1));
  store(sample_item(2));
  ok(db_.execute("UPDATE zindo_items SET published_at = '' WHERE id = 1"));
  ok(db_.execute("UPDATE zindo_items SET published_at = '2024-01-02T03:04:05Z ' WHERE id = 2"));
  struct Case {
    std::vector<int64_t> ids;
    const char* error;
  };
  const Case cases[] = {
      {{2, 1}, "Failed to parse published_at: trailing input"},
      {{1, 2}, "Failed to parse published_at: premature end of input"},
  };
  for (const auto& k : cases) {
    auto items = get_zindo_items(db_, k.ids);
    ASSERT_FALSE(items.has_value());
    EXPECT_EQ(items.error(), k.error);
  }
}

TEST_F(GetZindoItem, MapTagNameRowsKeepsRowOrderAndDuplicates) {
  struct Case {
    const char* query;
    std::vector<std::string> names;
    const char* error;
  };
  // The second query puts name in the second column, so it is found by name and not by position,
  // and its NULL becomes an empty string. An integer is refused rather than turned into text.
  const Case cases[] = {
      {"SELECT name FROM zindo_tags WHERE 0", {}, nullptr},
      {"SELECT 1 AS n, 'b' AS name UNION ALL SELECT 2, 'a' UNION ALL SELECT 3, 'b' UNION ALL SELECT 4, NULL ORDER BY n",
       {"b", "a", "b", ""},
       nullptr},
      {"SELECT 'b' AS tag", {}, "no column found for name: name"},
      {"SELECT 5 AS name",
       {},
       "error occurred while decoding column \"name\": mismatched types; expected a value of SQL type TEXT, found "
       "INTEGER"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.query);
    auto statement = ok(db_.prepare(k.query));
    auto names = map_tag_name_rows(statement);
    if (k.error == nullptr) {
      ASSERT_TRUE(names.has_value()) << names.error();
      EXPECT_EQ(*names, k.names);
    } else {
      ASSERT_FALSE(names.has_value());
      EXPECT_EQ(names.error(), k.error);
    }
  }
}

}  // namespace
}  // namespace database::zindo::testing

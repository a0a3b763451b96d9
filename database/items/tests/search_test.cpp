#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>

#include "database/items/readers.h"
#include "database/items/search.h"
#include "database/items/tests/fixture.h"
#include "model/describe.h"

namespace database::items::testing {
namespace {

using model::items::Item;
using model::misc::SortOrder;
using Filter = definitions::SearchItemsFilter;
using Ids = std::vector<std::string>;

// The search as reading the whole library gives it: every entry, the filter, a pick in its order.
struct WholeLibrarySearch {
  core::Result<std::vector<Item>> items;
  std::expected<Ids, FilterItemError> ids;
};

class ItemSearch : public ItemsTest {
 protected:
  void SetUp() override {
    ItemsTest::SetUp();
    exec("PRAGMA synchronous = OFF");  // thirty records, each in its own transaction
    for (int64_t id = 1; id <= 30; ++id) {
      auto item = zindo_item(id, id % 2 == 0 ? fmt::format("Avatar {}", id) : fmt::format("outfit {}", id));
      if (id % 4 == 0) item.tags.clear();
      if (id % 5 == 0) item.variations.clear();
      // Tags whose byte order differs from their insertion order and from other items' tags.
      if (id % 6 == 0) item.tags = {"zeta", "Alpha", "alpha", "\xc3\x9f", "common"};
      add_zindo(item, static_cast<int>(id));
      if (id % 3 == 0) exec(fmt::format("INSERT INTO overwritten_zindo_items VALUES ({}, 'Renamed', 'Mine', 1)", id));
      if (id % 7 == 0) exec(fmt::format("INSERT INTO overwritten_zindo_item_tags VALUES ({}, 'extra')", id));
    }
    register_zindo(5, "b5-again", 40);  // two entries of one record
    for (int64_t id = 1; id <= 6; ++id) add_user(id, fmt::format("User {}", id), "Shop", "'cover.png'", 41);
    exec("PRAGMA foreign_keys = OFF");
    register_zindo(99, "b99", 42);  // its record cannot be read: a plain entry
    exec("PRAGMA foreign_keys = ON");
  }

  WholeLibrarySearch whole_library(const Filter& filter, SortOrder sort) {
    WholeLibrarySearch out{get_items(db_), filter_item_ids(std::nullopt, db_, filter, sort)};
    if (!out.items || !out.ids) return out;
    std::vector<Item> picked;
    for (const auto& id : *out.ids) {
      for (const auto& item : *out.items) {
        if (item.id == id) {
          picked.push_back(item);
          break;
        }
      }
    }
    out.items = std::move(picked);
    return out;
  }

  static std::string kind(const std::expected<Ids, FilterItemError>& ids) {
    if (ids) return "ids";
    return std::holds_alternative<InvalidQueryText>(ids.error()) ? "invalid"
                                                                 : std::get<DatabaseError>(ids.error()).message;
  }

  // search_items answers exactly what the whole-library search answers.
  void expect_same(const Filter& filter, SortOrder sort = SortOrder::ItemName) {
    const std::string what = model::describe::debug_text(filter);
    const WholeLibrarySearch expected = whole_library(filter, sort);
    SearchOutcome got = search_items(db_, filter, sort);
    EXPECT_EQ(got.items.has_value(), expected.items.has_value()) << what;
    if (got.items && expected.items && expected.ids) {
      EXPECT_EQ(entries_of(std::move(*got.items)), *expected.items) << what;
    }
    if (!got.items && !expected.items) {
      EXPECT_EQ(got.items.error(), expected.items.error()) << what;
    }
    EXPECT_EQ(kind(got.ids), kind(expected.ids)) << what;
    if (got.ids && expected.ids) {
      EXPECT_EQ(*got.ids, *expected.ids) << what;
    }
  }

  // `sql` run by another connection of the program, and by another program (a connection of its own).
  void exec_on_another(const std::string& sql) {
    auto other = ok(sql::Connection::open(db_.options()));
    ok(other.execute(sql));
  }
  void exec_elsewhere(const std::string& sql) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db_.options().filename.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &error);
    const std::string text = error != nullptr ? error : "";
    sqlite3_free(error);
    sqlite3_close(raw);
    ASSERT_EQ(rc, SQLITE_OK) << text;
  }

  const std::vector<Filter> filters_ = {
      {},
      {.text = "avatar"},
      {.text = "outfit -renamed"},
      {.text = "\"unterminated"},
      {.tag = Ids{"common"}},
      {.tag = Ids{"extra"}},
      {.tag = Ids{"nothing"}},
      {.main_category = "Parent1"},
      {.age_restriction = model::smart_lists::AgeRestriction::AdultOnly},
      // Restricting nothing: the statement runs beside the library's read.
      {.text = "", .tag = Ids{}, .age_restriction = model::smart_lists::AgeRestriction::All},
  };
};

TEST_F(ItemSearch, MatchedEntriesAreWhatTheWholeLibraryReadPicks) {
  EXPECT_TRUE(library_reads_cleanly(db_));
  for (const auto& filter : filters_) expect_same(filter);
  for (SortOrder sort : {SortOrder::ShopName, SortOrder::ImportedAt, SortOrder::PublishedAt}) expect_same({}, sort);
  // Read in bulk, not collected; a filter selecting nothing gives an empty list.
  EXPECT_FALSE(ok(std::move(search_items(db_, {}, SortOrder::ShopName).items)).collected());
  auto none = ok(std::move(search_items(db_, {.tag = Ids{"nothing"}}, SortOrder::ShopName).items));
  EXPECT_FALSE(none.collected());
  EXPECT_TRUE(entries_of(std::move(none)).empty());
  // Inside a transaction its writes are seen: no connection beside it is used.
  {
    auto tx = ok(sql::Transaction::begin(db_));
    exec("DELETE FROM registered_items WHERE id = 'b4'");
    for (SortOrder sort : {SortOrder::ItemName, SortOrder::PublishedAt}) expect_same({}, sort);
    const auto ids = search_items(db_, {}, SortOrder::ItemName).ids;
    ASSERT_TRUE(ids.has_value());
    EXPECT_EQ(std::ranges::count(*ids, "b4"), 0);
    ok(tx.rollback());
  }
  // The batch's tags, read per item through the relation's index, stand as one item's read sorts them.
  std::vector<int64_t> ids;
  for (int64_t id = 1; id <= 30; ++id) ids.push_back(id);
  const auto batch = ok(zindo::get_zindo_items(db_, ids));
  for (int64_t id : ids) EXPECT_EQ(batch.at(id), ok(zindo::get_zindo_item(db_, id))) << id;
}

// A search selecting a small share reads only what it selects, and answers the entries the whole
// library's read gives, in the filter's order, duplicates of a record and entries whose record
// cannot be read included; the same on one connection inside a transaction.
TEST_F(ItemSearch, ASmallShareIsReadAloneAndAnswersAsTheWholeRead) {
  exec("BEGIN");
  for (int64_t id = 1; id <= 300; ++id) add_user(100 + id, fmt::format("Hand made {}", id), "Shop", "NULL", 50);
  exec("COMMIT");
  const std::vector<Filter> small = {
      {.text = "outfit -renamed"}, {.tag = Ids{"extra"}}, {.tag = Ids{"zeta"}}, {.text = "b5"}, {.text = "b99"}};
  for (const auto& filter : small) {
    const std::string what = model::describe::debug_text(filter);
    const auto ids = ok(filter_item_ids(std::nullopt, db_, filter, SortOrder::ItemName));
    EXPECT_LT(ids.size() * 10, static_cast<std::size_t>(count("SELECT COUNT(*) FROM registered_items"))) << what;
    auto got = search_items(db_, filter, SortOrder::ItemName);
    ASSERT_TRUE(got.items.has_value()) << what;
    EXPECT_FALSE(got.items->collected()) << what;
    expect_same(filter);
  }
  exec("BEGIN");
  for (const auto& filter : small) expect_same(filter, SortOrder::PublishedAt);
  exec("ROLLBACK");
  // Variations far apart by id: the pass over them is cut into parts, each item's two in different
  // ones, and they still come in their order.
  exec("UPDATE zindo_item_variations SET id = CASE WHEN id % 10 = 0 THEN id * 1000 ELSE 10000000 - id * 1000 END");
  for (const auto& filter : small) expect_same(filter);
  // Items far apart by id, near both ends of the 64-bit ids, beside one of the others: their
  // variations are picked from the pass by a search of the selected ids, not by a bit each.
  for (const int64_t id : {int64_t{-400'000'000'000'000'000}, int64_t{400'000'000'000'000'000}}) {
    auto item = zindo_item(id, "far");
    item.tags = {"far"};
    add_zindo(item, 43);
  }
  exec("INSERT INTO zindo_item_tag_relations VALUES (2, 'far')");
  expect_same({.tag = Ids{"far"}});
  expect_same({.tag = Ids{"far"}}, SortOrder::PublishedAt);
}

// The filter run in parts and merged answers what the single statement answers, ties of every sort
// included, and leaves keys it cannot compare (a number, a blob) to the single statement. Keys alike
// in their first sixteen bytes, and keys of zero bytes beside the empty one, are ordered by the whole
// key, as the statement orders them.
TEST_F(ItemSearch, FilterInPartsAnswersAsTheSingleStatement) {
  const char* changes[] = {
      "SELECT 1",
      "UPDATE zindo_items SET name = 'Sixteen bytes in: ' || (40 - id) WHERE id BETWEEN 1 AND 30",
      ("UPDATE zindo_items SET name = CAST(x'00' AS TEXT) WHERE id = 5;"
       " UPDATE zindo_items SET name = '' WHERE id = 10;"
       " UPDATE zindo_items SET name = CAST(x'0000' AS TEXT) WHERE id = 7;"
       " UPDATE zindo_items SET name = CAST(x'00000000000000000000000000000000000001' AS TEXT) WHERE id = 8"),
      "UPDATE zindo_items SET name = 12 WHERE id = 4",
      "UPDATE overwritten_zindo_items SET name = x'41' WHERE zindo_item_id = 3",
  };
  for (const char* change : changes) {
    exec(change);
    for (SortOrder sort : {SortOrder::ItemName, SortOrder::ShopName, SortOrder::ImportedAt, SortOrder::PublishedAt})
      for (const auto& filter : filters_) {
        const std::string what = std::string(change) + " " + model::describe::debug_text(filter);
        const auto single = filter_item_ids(std::nullopt, db_, filter, sort);
        const auto parts = filter_item_ids_at_once(db_, filter, sort);
        EXPECT_EQ(kind(parts), kind(single)) << what;
        if (parts && single) {
          EXPECT_EQ(*parts, *single) << what;
        }
      }
  }
}

// A value the whole-library read fails on, in an entry the filter may not even select, fails the
// search with the same text: the library's check sends the search to the whole read.
TEST_F(ItemSearch, AFailureAnywhereInTheLibraryFailsTheSearchAsBefore) {
  const char* corruptions[] = {
      "UPDATE zindo_items SET published_at = 'not a date' WHERE id = 7",
      "UPDATE zindo_items SET published_at = 'not a date' WHERE id IN (3, 9)",
      "UPDATE zindo_items SET adult = 'yes' WHERE id = 11",
      "UPDATE overwritten_zindo_items SET adult = 0.5 WHERE zindo_item_id = 3",
      "UPDATE zindo_item_variations SET order_id = 1.5 WHERE id = 130",
      "UPDATE zindo_item_variations SET variation_name = x'00' WHERE id = 141",
      "UPDATE user_item_info SET name = x'41' WHERE id = 2",
      "UPDATE shops SET name = x'41' WHERE subdomain = 'shop13'",
      ("INSERT INTO zindo_tags VALUES (x'00ff');"
       " INSERT INTO zindo_item_tag_relations VALUES (13, x'00ff')"),
  };
  for (const char* corruption : corruptions) {
    SCOPED_TRACE(corruption);
    exec("SAVEPOINT corrupt");
    exec(corruption);
    EXPECT_FALSE(library_reads_cleanly(db_));
    ASSERT_FALSE(get_items(db_).has_value());
    for (const auto& filter : filters_) expect_same(filter);
    exec("ROLLBACK TO corrupt");
    exec("RELEASE corrupt");
  }
  EXPECT_TRUE(library_reads_cleanly(db_));
}

// The filter's parts read the rows of what they select, so a search of most of the library does not
// pass over every row: a row it cannot read in an entry it does not select still fails it, as the
// whole read fails, found out of a transaction (where the parts run) and with the library not known
// clean.
TEST_F(ItemSearch, AnUnreadableRowOutsideALargeShareFailsTheSearchAsBefore) {
  const Filter most{.text = "-\"User 2\""};
  const char* corruptions[][2] = {
      {"UPDATE user_item_info SET thumbnail_filename = x'41' WHERE id = 2",
       "UPDATE user_item_info SET thumbnail_filename = 'cover.png' WHERE id = 2"},
      {"UPDATE registered_items SET zindo_item_id = 'x' WHERE id = 'b99'",
       "UPDATE registered_items SET zindo_item_id = 99 WHERE id = 'b99'"},
  };
  for (const auto& [corruption, undo] : corruptions) {
    SCOPED_TRACE(corruption);
    exec("PRAGMA foreign_keys = OFF");
    exec(corruption);
    ASSERT_FALSE(get_items(db_).has_value());
    expect_same(most);
    EXPECT_FALSE(search_items(db_, most, SortOrder::ItemName).items.has_value());
    exec(undo);
    exec("PRAGMA foreign_keys = ON");
    ASSERT_TRUE(get_items(db_).has_value());
    expect_same(most);
  }
}

// The filter's parts read the records of what they select from the rows they join: a record whose
// shop or category is not stored is what the records' own statement gives (none), whatever the share.
// So is one whose shop or category is named by a value of another type (a text joins no category),
// and a shop stored under a blob, which only a blob joins.
TEST_F(ItemSearch, ARecordMissingItsShopOrCategoryIsReadAsTheWholeReadHasIt) {
  exec("PRAGMA foreign_keys = OFF");
  exec("UPDATE zindo_items SET shop_subdomain = 'gone' WHERE id = 8");
  exec("UPDATE zindo_items SET sub_category = 999 WHERE id = 9");
  exec(
      "UPDATE sub_categories SET parent_category_id = 999 WHERE id = (SELECT sub_category FROM zindo_items WHERE id = "
      "10)");
  exec("SAVEPOINT text_category");
  exec("UPDATE zindo_items SET sub_category = 'one' WHERE id = 14");
  for (const auto& filter : filters_) expect_same(filter);
  exec("ROLLBACK TO text_category");
  exec("RELEASE text_category");
  exec("PRAGMA foreign_keys = ON");
  ASSERT_TRUE(get_items(db_).has_value());
  for (const auto& filter : filters_) expect_same(filter);
  expect_same({.text = "-\"User 2\""});
  exec("INSERT INTO shops VALUES (x'626c6f62', 'Blob shop', NULL)");
  exec("UPDATE zindo_items SET shop_subdomain = x'626c6f62' WHERE id = 12");
  for (const auto& filter : filters_) expect_same(filter);
}

// A search of most of the library reads the shops and categories once, while nothing is written: a
// shop or category renamed since, by whoever, is seen by the next search.
TEST_F(ItemSearch, AShopOrCategoryRenamedAfterASearchIsSeenByTheNextSearch) {
  const std::pair<std::function<void(const std::string&)>, const char*> changes[] = {
      {[this](const std::string& sql) { exec(sql); },
       "UPDATE shops SET name = 'Renamed shop' WHERE subdomain = 'shop13'"},
      {[this](const std::string& sql) { exec_on_another(sql); },
       "UPDATE sub_categories SET name = 'Renamed sub' WHERE id = (SELECT sub_category FROM zindo_items "
       "WHERE id = 5)"},
      {[this](const std::string& sql) { exec_elsewhere(sql); },
       "UPDATE parent_categories SET name = 'Renamed parent' WHERE id = (SELECT MIN(id) FROM "
       "parent_categories)"},
  };
  for (const auto& [run, change] : changes) {
    SCOPED_TRACE(change);
    expect_same({});
    run(change);
    expect_same({});
    expect_same({.tag = Ids{"common"}});
  }
}

// A search of a small share after the library was found clean sees a change made since, in an entry
// it does not select, whoever made it: this connection (committed, or still in its transaction),
// another connection of the program, or another program (a connection outside ours), data and
// schema alike.
TEST_F(ItemSearch, AChangeAfterACleanSearchIsSeenByTheNextSearch) {
  const Filter small{.tag = Ids{"extra"}};
  const auto on_db = [this](const std::string& sql) { exec(sql); };
  const auto on_another = [this](const std::string& sql) { exec_on_another(sql); };
  const auto elsewhere = [this](const std::string& sql) { exec_elsewhere(sql); };
  struct Case {
    const char* who;
    std::function<void(const std::string&)> run;
    bool in_transaction;
    const char* change;
    const char* undo;
  };
  const Case cases[] = {
      {"this connection", on_db, false, "UPDATE zindo_items SET published_at = 'never' WHERE id = 9",
       "UPDATE zindo_items SET published_at = '2023-11-14T22:13:29+00:00' WHERE id = 9"},
      {"this connection, uncommitted", on_db, true, "UPDATE shops SET name = x'41' WHERE subdomain = 'shop13'", ""},
      {"another connection", on_another, false, "UPDATE zindo_item_variations SET order_id = 1.5 WHERE id = 130",
       "UPDATE zindo_item_variations SET order_id = NULL WHERE id = 130"},
      {"another program", elsewhere, false, "UPDATE user_item_info SET name = x'41' WHERE id = 2",
       "UPDATE user_item_info SET name = 'User 2' WHERE id = 2"},
      {"another program, schema", elsewhere, false, "ALTER TABLE zindo_tags RENAME TO zindo_tags_gone",
       "ALTER TABLE zindo_tags_gone RENAME TO zindo_tags"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.who) + ": " + c.change);
    ASSERT_TRUE(search_items(db_, small, SortOrder::ItemName).items.has_value());
    if (c.in_transaction) exec("BEGIN");
    c.run(c.change);
    ASSERT_FALSE(get_items(db_).has_value());
    expect_same(small);
    EXPECT_FALSE(search_items(db_, small, SortOrder::ItemName).items.has_value());
    if (c.in_transaction)
      exec("ROLLBACK");
    else
      c.run(c.undo);
    ASSERT_TRUE(get_items(db_).has_value());
    expect_same(small);
  }
}

}  // namespace
}  // namespace database::items::testing

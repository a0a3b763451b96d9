/*
 * Checks the VALUES builders at two levels. The first tests compare the SQL text and the bound
 * values without a database, since a placeholder count that disagrees with the values would show
 * in one but not the other. The last test runs the built statements against a migrated database
 * file, including the two sizes SQLite refuses: no rows and too many values.
 */
#include "database/value_list.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "database/schema/schema.h"
#include "database/tests/schema_fixture.h"
#include "database/tests/temp_dir.h"

namespace database {
namespace {

// Copies the builder's values into a vector, so that a whole sequence can be compared with == in
// one expectation.
std::vector<sql::Value> bound(const sql::QueryBuilder& q) { return {q.values().begin(), q.values().end()}; }

TEST(ValueLists, PairsAndSinglesFollowTheListAndKeepDuplicates) {
  struct Case {
    std::vector<std::string> texts;
    std::string pairs;
    std::string singles;
  } cases[] = {
      {{}, "VALUES ", "VALUES "},
      {{"a"}, "VALUES (?, ?)", "VALUES (?)"},
      {{"a", "b"}, "VALUES (?, ?), (?, ?)", "VALUES (?), (?)"},
      {{"a", "b", "a"}, "VALUES (?, ?), (?, ?), (?, ?)", "VALUES (?), (?), (?)"},
  };
  for (const auto& k : cases) {
    sql::QueryBuilder pairs("INSERT OR IGNORE INTO list_items (list_id, item_id) ");
    push_pair_values(pairs, k.texts, 9);
    EXPECT_EQ(pairs.sql(), "INSERT OR IGNORE INTO list_items (list_id, item_id) " + k.pairs);
    // The bindings must interleave as the placeholders do: {"a", "b"} with id 9 gives 9, "a", 9,
    // "b".
    std::vector<sql::Value> expected;
    for (const auto& t : k.texts) {
      expected.emplace_back(int64_t{9});
      expected.emplace_back(t);
    }
    EXPECT_EQ(bound(pairs), expected);

    sql::QueryBuilder singles("INSERT OR IGNORE INTO zindo_tags (name) ");
    push_single_values(singles, k.texts);
    EXPECT_EQ(singles.sql(), "INSERT OR IGNORE INTO zindo_tags (name) " + k.singles);
    EXPECT_EQ(bound(singles), std::vector<sql::Value>(k.texts.begin(), k.texts.end()));
  }
}

// An unordered_set has no fixed iteration order, so the test fixes the SQL text, which depends on
// the number of tags alone, and sorts the bound tags before comparing them.
TEST(ValueLists, TagSetBindsEachTagOnceWithTheId) {
  sql::QueryBuilder q("INSERT INTO smart_list_tags (smart_list_id, tag) ");
  push_smart_list_tag_values(q, {"red", "blue", "green"}, 4);
  EXPECT_EQ(q.sql(), "INSERT INTO smart_list_tags (smart_list_id, tag) VALUES (?, ?), (?, ?), (?, ?)");
  std::vector<std::string> tags;
  // Each row binds two values, the id at the even index and its tag right after it.
  for (size_t i = 0; i < q.values().size(); i += 2) {
    EXPECT_EQ(q.values()[i], sql::Value(int64_t{4}));
    tags.push_back(std::get<std::string>(q.values()[i + 1]));
  }
  std::sort(tags.begin(), tags.end());
  EXPECT_EQ(tags, (std::vector<std::string>{"blue", "green", "red"}));
}

TEST(ValueLists, StatementsRunAgainstTheSchema) {
  testing::TempDir dir;
  auto c = testing::open_file(dir / "data.db");
  ASSERT_TRUE(schema::migrate(c));
  ASSERT_TRUE(c.execute("INSERT INTO smart_lists (title) VALUES ('s')"));
  sql::QueryBuilder tags("INSERT INTO smart_list_tags (smart_list_id, tag) ");
  push_smart_list_tag_values(tags, {"x", "y"}, 1);
  ASSERT_TRUE(c.execute(tags));
  sql::QueryBuilder names("INSERT OR IGNORE INTO zindo_tags (name) ");
  push_single_values(names, {"x", "x", "y"});
  auto r = c.execute(names);
  ASSERT_TRUE(r);
  // The builder keeps both "x" rows; it is OR IGNORE that drops the second one, so three rows sent
  // count as two affected.
  EXPECT_EQ(r->rows_affected, 2u);
  // An empty list leaves incomplete SQL, which SQLite refuses.
  sql::QueryBuilder empty("INSERT OR IGNORE INTO zindo_tags (name) ");
  push_single_values(empty, {});
  auto refused = c.execute(empty);
  // The assertion must stop the test here, because reading error() from a successful result is not
  // valid.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "error returned from database: (code: 1) incomplete input");
  // More pairs than SQLite takes values for.
  std::vector<std::string> many(16384, "t");
  // 16384 pairs bind 32768 values, two more than the 32766 allowed; 16383 pairs would fit exactly.
  sql::QueryBuilder big("INSERT OR IGNORE INTO smart_list_tags (smart_list_id, tag) ");
  push_pair_values(big, many, 1);
  auto too_many = c.execute(big);
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error(), "error returned from database: (code: 1) too many SQL variables");
}

}  // namespace
}  // namespace database

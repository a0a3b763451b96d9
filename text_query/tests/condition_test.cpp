/*
 * Checks the condition writer in two ways. The first two tests compare the SQL and bound values
 * literally for hand-built trees; the fixture's tests parse a search text, write its condition and
 * run it on an in-memory SQLite table. SetUp gives each of those tests a fresh database, and
 * matching hands the condition with its values to select_ids, which binds them by position.
 * Results come back as sets of ids, so row order plays no part.
 */
#include "text_query/condition.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>
#include <string>
#include <vector>

#include "text_query/parser.h"

namespace text_query {
namespace {

TEST(TextQueryCondition, TermComparesEveryColumnInListOrder) {
  constexpr std::string_view eight[] = {"C1", "C2", "C3", "C4", "C5", "C6", "C7", "C8"};
  SqlBuffer sql;
  push_query_condition(make_term("cat"), sql, eight);
  EXPECT_EQ(sql.sql(),
            "(C1 LIKE ? OR C2 LIKE ? OR C3 LIKE ? OR C4 LIKE ? OR C5 LIKE ? OR C6 LIKE ? OR "
            "C7 LIKE ? OR C8 LIKE ?)");
  EXPECT_EQ(sql.binds(), std::vector<std::string>(8, "%cat%"));

  // A lone column still gets its parentheses, so a term has the same outer form whatever the
  // number of columns.
  constexpr std::string_view one[] = {"X"};
  SqlBuffer single;
  push_query_condition(make_term("cat"), single, one);
  EXPECT_EQ(single.sql(), "(X LIKE ?)");
}

TEST(TextQueryCondition, TermTextOnlyEverReachesTheBoundValues) {
  constexpr std::string_view columns[] = {"X", "Y"};
  const std::string texts[] = {"it's", "say \"hi\"", "a; DROP TABLE t; --", "?", ") OR (1 = 1"};
  for (const std::string& text : texts) {
    SqlBuffer sql;
    // Two terms over two columns make four placeholders and four values, and the SQL has to be
    // identical for every text in the list.
    push_query_condition(make_not(make_and(make_term(text), make_term(text))), sql, columns);
    EXPECT_EQ(sql.sql(), "NOT (((X LIKE ? OR Y LIKE ?) AND (X LIKE ? OR Y LIKE ?)))") << text;
    EXPECT_EQ(sql.binds(), std::vector<std::string>(4, "%" + text + "%")) << text;
  }
}

// An in-memory table whose rows the written conditions are run against.
class TextQueryMatching : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    exec("CREATE TABLE items (id TEXT NOT NULL, name TEXT, shop TEXT, description TEXT)");
    // Row 5 has only NULLs beside its id, and rows 1 and 3 have one each, which puts COALESCE to
    // use. Rows 4 and 6 differ in "under_score" and "underXscore", which tells a wildcard
    // underscore from a literal one.
    exec(
        "INSERT INTO items VALUES "
        "('1', 'Blue Cat Ears', 'Neko Works', NULL), "
        "('2', 'Red Dog Tail', 'Inu Store', 'fluffy; 100% wool'), "
        "('3', 'Café Hat', NULL, 'ÉTÉ collection'), "
        "('4', 'It''s a hat', 'O''Brien', 'under_score'), "
        "('5', NULL, NULL, NULL), "
        "('6', 'back\\slash', 'Shop \"Quote\"', 'underXscore')");
  }
  void TearDown() override { sqlite3_close(db_); }

  void exec(const char* sql) {
    char* message = nullptr;
    // This leaves only the helper, but a fatal failure during SetUp also makes GoogleTest skip the
    // test body.
    ASSERT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, &message), SQLITE_OK) << message;
  }

  // Ids of the rows matching the search text, as the caller would run it.
  std::set<std::string> matching(std::string_view text) {
    // Without COALESCE a NULL column makes the OR of a non-matching row NULL, and NOT of that is
    // still NULL: "-hat" would lose rows 1 and 5.
    static constexpr std::string_view columns[] = {"COALESCE(items.name, '')", "COALESCE(items.shop, '')",
                                                   "COALESCE(items.description, '')"};
    const auto tree = parse_query(text);
    EXPECT_TRUE(tree.has_value()) << text;
    // EXPECT_TRUE does not stop the function, so a rejected text has to leave here before the tree
    // is dereferenced.
    if (!tree) return {};
    SqlBuffer condition;
    push_query_condition(*tree, condition, columns);
    return select_ids("SELECT id FROM items WHERE " + condition.sql(), condition.binds());
  }

  std::set<std::string> select_ids(const std::string& sql, const std::vector<std::string>& binds) {
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    for (std::size_t i = 0; i < binds.size(); ++i) {
      // SQLite numbers parameters from 1, hence i + 1. The length is given in bytes, and
      // SQLITE_TRANSIENT makes SQLite take its own copy.
      sqlite3_bind_text(stmt, static_cast<int>(i + 1), binds[i].data(), static_cast<int>(binds[i].size()),
                        SQLITE_TRANSIENT);
    }
    std::set<std::string> ids;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      ids.insert(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    }
    sqlite3_finalize(stmt);
    return ids;
  }

  sqlite3* db_ = nullptr;
};

TEST_F(TextQueryMatching, RowsMatchAsTheSearchTextMeans) {
  struct Case {
    std::string_view text;
    std::set<std::string> ids;
  };
  // For instance, "cat OR hat -café OR wool" is an OR of three operands, the middle one an AND:
  // cat finds row 1, hat without café row 4, and wool row 2.
  const Case cases[] = {
      {"cat", {"1"}},
      {"Neko", {"1"}},  // a later column
      {"wool", {"2"}},
      {"hat", {"3", "4"}},
      {"cat OR dog", {"1", "2"}},
      {"cat dog", {}},
      {"hat -café", {"4"}},
      {"(cat OR dog) -red", {"1"}},
      {"-hat", {"1", "2", "5", "6"}},  // rows without any value count as not matching
      {"--hat", {"3", "4"}},
      {"\"\"", {"1", "2", "3", "4", "5", "6"}},
      {"-\"\"", {}},
      // ASCII letters match in any case, other letters only exactly.
      {"CAT", {"1"}},
      {"bLuE cAt", {"1"}},
      {"café", {"3"}},
      {"CAFÉ", {}},
      {"ÉTÉ", {"3"}},
      {"été", {}},
      // "%" and "_" are wildcards; the backslash is an ordinary character.
      {"Blue%Ears", {"1"}},
      {"Ears%Blue", {}},
      {"100%", {"2"}},
      {"C_t", {"1"}},
      {"under_score", {"4", "6"}},
      {"under\\_score", {}},
      {"back\\slash", {"6"}},
      // Quotes and semicolons are searched for like any other character.
      {"\"It's\"", {"4"}},
      {"\"O'Brien\"", {"4"}},
      {"'Shop \"Quote\"'", {"6"}},
      {"fluffy;", {"2"}},
      {"\"'; DROP TABLE items; --\"", {}},
      // Flat chains mean what the grammar's left grouping means.
      {"cat OR dog OR hat", {"1", "2", "3", "4"}},
      {"hat -café -dog", {"4"}},
      {"cat OR hat -café OR wool", {"1", "2", "4"}},
      {"(hat OR cat) (hat OR ears) -blue", {"3", "4"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matching(c.text), c.ids) << c.text;
  }
  // Confirms that all six rows are present, since the full and empty sets expected above depend on
  // them.
  EXPECT_EQ(select_ids("SELECT id FROM items", {}).size(), 6u);
}

// Long chains run on SQLite's fixed parser stack, since each is written in one pair of parentheses.
TEST_F(TextQueryMatching, LongChainsRun) {
  std::string words = "hat";
  std::string ors = "dog";
  std::string negations;
  // Counting from 1 adds 767 pieces. The first two texts already hold a term and so reach the
  // limit of 768; negations starts empty and ends one below it.
  for (std::size_t i = 1; i < MAX_QUERY_TERMS; ++i) {
    words += " hat";
    ors += " OR cat";
    negations += " -cat";
  }
  EXPECT_EQ(matching(words), (std::set<std::string>{"3", "4"}));
  EXPECT_EQ(matching(ors), (std::set<std::string>{"1", "2"}));
  // substr(1) drops the leading space. Row 1 is the only one containing "cat", so all the others
  // remain.
  EXPECT_EQ(matching(negations.substr(1)), (std::set<std::string>{"2", "3", "4", "5", "6"}));
}

}  // namespace
}  // namespace text_query

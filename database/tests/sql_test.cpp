/*
 * Runs the SQL layer against real SQLite files in a temporary directory and checks the rows, row
 * counts and exact error texts that come back. Fixture tests start from an empty database, so each
 * one creates the tables it needs before the statements under test. Text and bound values go in
 * through execute, the fetch calls or query, and the outcome returns as a result that has to be
 * tested before it is dereferenced. The connection settings checked first matter to later tests,
 * which rely on foreign keys being enforced, triggers not recursing and the variable limit.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string_view>
#include <tuple>

#include "database/sql/connection.h"
#include "database/sql/error.h"
#include "database/sql/query_builder.h"
#include "database/sql/transaction.h"
#include "database/tests/temp_dir.h"

namespace database::sql {
namespace {

using testing::TempDir;

// GoogleTest builds a new fixture object for every test, so tables and cached statements from one
// test are not there in the next.
class SqlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = Connection::open(ConnectOptions{.filename = dir_ / "t.db"});
    // A fatal failure here makes GoogleTest skip the test body, so no test runs on a connection
    // that was not opened.
    ASSERT_TRUE(c) << c.error();
    conn_ = std::move(*c);
  }

  // Reads column 0 of the first row. A failed query is reported here, but a value that does not
  // decode only yields -999: sum() over an empty table is NULL, so the caller's own comparison has
  // to catch it.
  int64_t scalar(std::string_view sql) {
    auto row = conn_.fetch_one(sql);
    EXPECT_TRUE(row) << (row ? "" : row.error());
    return row ? row->get<int64_t>(0).value_or(-999) : -999;
  }

  // Declared before the connection and therefore destroyed after it, so the database is closed
  // while its directory object still exists.
  TempDir dir_;
  Connection conn_;
};

TEST_F(SqlTest, EveryConnectionCarriesTheSettings) {
  EXPECT_EQ(scalar("PRAGMA foreign_keys"), 1);
  // The trigger in RowsAffectedCountsOnlyTheStatementsOwnRows updates the table it watches; with
  // recursion on, it would keep firing itself.
  EXPECT_EQ(scalar("PRAGMA recursive_triggers"), 0);
  EXPECT_EQ(scalar("PRAGMA busy_timeout"), 5000);
  // A limit of -1 makes sqlite3_limit report the current value without changing it.
  EXPECT_EQ(sqlite3_limit(conn_.handle(), SQLITE_LIMIT_VARIABLE_NUMBER, -1), 32766);
  // Defaults the program relies on staying as SQLite ships them.
  auto mode = conn_.fetch_one("PRAGMA journal_mode");
  ASSERT_TRUE(mode);
  EXPECT_EQ(mode->get<std::string>(0).value(), "delete");
  // SQLite reports FULL as 2 here, and NONE as 0 for auto_vacuum.
  EXPECT_EQ(scalar("PRAGMA synchronous"), 2);
  EXPECT_EQ(scalar("PRAGMA auto_vacuum"), 0);
}

// A reader that saw the count unchanged trusts an earlier read: every committed write must move
// it, from any connection; reads and writes that were undone leave it alone.
TEST_F(SqlTest, CommittedWritesCountEveryCommitOfAnyConnection) {
  ASSERT_TRUE(conn_.execute("CREATE TABLE t (v INTEGER NOT NULL)"));
  // Two connections share t.db and a third has its own file, because committed_writes() takes no
  // connection and has to notice them all.
  auto other = Connection::open(ConnectOptions{.filename = dir_ / "t.db"});
  ASSERT_TRUE(other) << other.error();
  auto elsewhere = Connection::open(ConnectOptions{.filename = dir_ / "other.db"});
  ASSERT_TRUE(elsewhere) << elsewhere.error();
  // Created ahead of the loop, so this commit is already counted when the first case takes its
  // reading.
  ASSERT_TRUE(elsewhere->execute("CREATE TABLE o (v)"));
  struct Case {
    Connection* connection;
    const char* sql;
    bool counted;
  } cases[] = {
      {&conn_, "INSERT INTO t VALUES (1)", true},
      {&*other, "INSERT INTO t VALUES (2)", true},
      {&*elsewhere, "INSERT INTO o VALUES (3)", true},
      {&conn_, "BEGIN; INSERT INTO t VALUES (4); UPDATE t SET v = 5; COMMIT", true},
      {&conn_, "SELECT * FROM t", false},
      {&*other, "SELECT count(*) FROM t", false},
      {&conn_, "BEGIN; INSERT INTO t VALUES (6); ROLLBACK", false},
  };
  for (const auto& c : cases) {
    // Only a change is checked, not its size, so the transaction with two writes passes however
    // far its single COMMIT moves the count.
    const uint64_t before = committed_writes();
    ASSERT_TRUE(c.connection->execute(c.sql)) << c.sql;
    EXPECT_EQ(committed_writes() != before, c.counted) << c.sql;
  }
  const uint64_t before = committed_writes();
  EXPECT_FALSE(conn_.execute("INSERT INTO t VALUES (NULL)"));
  EXPECT_EQ(committed_writes(), before) << "a refused insert";
}

TEST_F(SqlTest, ErrorsCarryTheExtendedCodeAndMessage) {
  // Extended codes hold the primary code in the low byte: 787 is 19 + 3 * 256 and 1299 is 19 + 5 *
  // 256, both constraint failures. In the second case a NULL p satisfies the foreign key, which
  // leaves the omitted u as the cause.
  ASSERT_TRUE(
      conn_.execute("CREATE TABLE p (id INTEGER PRIMARY KEY); "
                    "CREATE TABLE c (p INTEGER REFERENCES p(id), u TEXT UNIQUE NOT NULL)"));
  struct Case {
    const char* sql;
    const char* expected;
  } cases[] = {
      {"INSERT INTO c (p, u) VALUES (5, 'a')",
       "error returned from database: (code: 787) FOREIGN KEY constraint failed"},
      {"INSERT INTO c (p) VALUES (NULL)", "error returned from database: (code: 1299) NOT NULL constraint failed: c.u"},
      {"SELEC 1", "error returned from database: (code: 1) near \"SELEC\": syntax error"},
      {"SELECT * FROM missing", "error returned from database: (code: 1) no such table: missing"},
  };
  for (const auto& c : cases) {
    auto r = conn_.execute(c.sql);
    ASSERT_FALSE(r) << c.sql;
    EXPECT_EQ(r.error(), c.expected);
  }
}

TEST_F(SqlTest, NumberedParametersBindByNameNotByPosition) {
  // SQLite numbers "$2" first here because it appears first.
  auto row = conn_.fetch_one("SELECT $2, $1, $2", values("one", "two"));
  ASSERT_TRUE(row) << row.error();
  // Binding in order of appearance would give "one", "two", "one". Both uses of "$2" are one
  // parameter, so two values are enough for three columns.
  EXPECT_EQ(row->get<std::string>(0).value(), "two");
  EXPECT_EQ(row->get<std::string>(1).value(), "one");
  EXPECT_EQ(row->get<std::string>(2).value(), "two");
}

TEST_F(SqlTest, ParameterCountsMustMatch) {
  EXPECT_FALSE(conn_.fetch_one("SELECT ?, ?", values(1)));
  EXPECT_FALSE(conn_.fetch_one("SELECT ?", values(1, 2)));
  // The count fits here, one parameter and one value, so it is the non-numeric name that is
  // refused.
  EXPECT_FALSE(conn_.fetch_one("SELECT :name", values(1)));
}

TEST_F(SqlTest, MultiStatementTextsShareTheirValuesInOrder) {
  ASSERT_TRUE(conn_.execute("CREATE TABLE v (x INTEGER)"));
  auto r =
      conn_.execute("INSERT INTO v VALUES (?); DELETE FROM v WHERE x = ?; INSERT INTO v VALUES (?);", values(1, 1, 7));
  ASSERT_TRUE(r) << r.error();
  // The values are dealt out left to right: 1 is inserted, 1 is deleted, 7 is inserted. The result
  // adds up the whole text, 1 + 1 + 1, and only the 7 remains in the table.
  EXPECT_EQ(r->rows_affected, 3u);
  EXPECT_EQ(scalar("SELECT sum(x) FROM v"), 7);
  // A failing statement stops the text; the ones before it have run.
  auto bad = conn_.execute("INSERT INTO v VALUES (8); INSERT INTO nowhere VALUES (1); INSERT INTO v VALUES (9);");
  ASSERT_FALSE(bad);
  // The rows are 7 and 8; the 9 after the failing statement was never inserted.
  EXPECT_EQ(scalar("SELECT count(*) FROM v"), 2);
}

TEST_F(SqlTest, RowsAffectedCountsOnlyTheStatementsOwnRows) {
  ASSERT_TRUE(conn_.execute(
      "CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT, stamp TEXT); "
      "CREATE TRIGGER tt AFTER UPDATE ON t FOR EACH ROW BEGIN UPDATE t SET stamp = 'x' WHERE id = NEW.id; END;"));
  ASSERT_TRUE(conn_.execute("INSERT INTO t (a) VALUES ('1'), ('2')"));
  // The trigger writes the same row a second time to set stamp, yet the expected count stays 1.
  auto r = conn_.execute("UPDATE t SET a = 'z' WHERE id = 1");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->rows_affected, 1u);
  // Matching no row is a success with a count of zero, not an error.
  auto none = conn_.execute("DELETE FROM t WHERE id = 99");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->rows_affected, 0u);
  auto ddl = conn_.execute("CREATE TABLE u (x)");
  ASSERT_TRUE(ddl);
  EXPECT_EQ(ddl->rows_affected, 0u);
}

TEST_F(SqlTest, DecodingFailuresNameTheColumn) {
  struct Case {
    const char* sql;
    std::string expected;
  } cases[] = {
      {"SELECT 0, -1", "error occurred while decoding column 1: out of range integral type conversion attempted"},
      {"SELECT 4294967296", "error occurred while decoding column 0: out of range integral type conversion attempted"},
      {"SELECT 'abc'",
       "error occurred while decoding column 0: mismatched types; expected a value of SQL type INTEGER, found TEXT"},
      {"SELECT 1.5",
       "error occurred while decoding column 0: mismatched types; expected a value of SQL type INTEGER, found REAL"},
  };
  for (const auto& c : cases) {
    auto row = conn_.fetch_one(c.sql);
    ASSERT_TRUE(row);
    // Decoding the last column makes "SELECT 0, -1" prove that the message carries the real index,
    // counted from 0. The value 4294967296 is one more than uint32_t can hold, while 4294967295
    // below still fits.
    const int last = static_cast<int>(row->size()) - 1;
    auto v = row->get<uint32_t>(last);
    ASSERT_FALSE(v) << c.sql;
    EXPECT_EQ(v.error(), c.expected);
  }
  auto row = conn_.fetch_one("SELECT NULL, 4294967295");
  ASSERT_TRUE(row);
  // NULL decodes only into an optional; asking for the plain type is an error. An index past the
  // last column, such as 5 in a row of two, is an error as well.
  EXPECT_FALSE(row->get<int64_t>(0));
  EXPECT_EQ(row->get<std::optional<int64_t>>(0).value(), std::nullopt);
  EXPECT_EQ(row->get<uint32_t>(1).value(), 4294967295u);
  EXPECT_FALSE(row->get<std::string>(5));
}

TEST_F(SqlTest, FetchOneWithoutRowsSaysSo) {
  auto r = conn_.fetch_one("SELECT 1 WHERE 0");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no rows returned by a query that expected to return at least one row");
  // The same empty result is a success here, holding no row, so callers can tell absence from a
  // failed query.
  auto opt = conn_.fetch_optional("SELECT 1 WHERE 0");
  ASSERT_TRUE(opt);
  EXPECT_FALSE(opt->has_value());
}

TEST_F(SqlTest, EmptyBlobStaysABlob) {
  ASSERT_TRUE(conn_.execute("CREATE TABLE b (v BLOB NOT NULL)"));
  // SQLite binds NULL when sqlite3_bind_blob gets a null pointer, and an empty container may hand
  // out just that. The NOT NULL column would then refuse the row.
  ASSERT_TRUE(conn_.execute("INSERT INTO b VALUES ($1)", values(Bytes{})));
  auto row = conn_.fetch_one("SELECT typeof(v), v FROM b");
  ASSERT_TRUE(row) << row.error();
  EXPECT_EQ(row->get<std::string>(0).value(), "blob");
  EXPECT_TRUE(row->get<Bytes>(1).value().empty());
}

TEST_F(SqlTest, TransactionRollsBackWhenDroppedAndCommitsWhenAsked) {
  ASSERT_TRUE(conn_.execute("CREATE TABLE t (x INTEGER)"));
  {
    auto tx = Transaction::begin(conn_);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(tx->connection().execute("INSERT INTO t VALUES (1)"));
    // The transaction works on conn_ itself rather than on a second connection, so its state is
    // visible here. Leaving the scope destroys tx, and that undoes the insert.
    EXPECT_TRUE(conn_.in_transaction());
  }
  EXPECT_FALSE(conn_.in_transaction());
  EXPECT_EQ(scalar("SELECT count(*) FROM t"), 0);
  {
    auto tx = Transaction::begin(conn_);
    ASSERT_TRUE(tx->connection().execute("INSERT INTO t VALUES (2)"));
    ASSERT_TRUE(tx->commit());
  }
  {
    auto tx = Transaction::begin(conn_);
    ASSERT_TRUE(tx->connection().execute("INSERT INTO t VALUES (3)"));
    ASSERT_TRUE(tx->rollback());
  }
  // Only the committed 2 is left; the rows 1 and 3 would have made the sum 6.
  EXPECT_EQ(scalar("SELECT sum(x) FROM t"), 2);
}

TEST_F(SqlTest, CachedStatementsAreReusedAndNestedUseStillWorks) {
  ASSERT_TRUE(conn_.execute("CREATE TABLE t (x INTEGER)"));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(conn_.execute("INSERT INTO t VALUES (?)", values(i)));
  // Taken once the INSERT text has already run, so another run of the same text must leave the
  // count as it is.
  const size_t cached = conn_.cached_statement_count();
  ASSERT_TRUE(conn_.execute("INSERT INTO t VALUES (?)", values(9)));
  EXPECT_EQ(conn_.cached_statement_count(), cached);
  // The same text read again while its cached statement is still stepping.
  auto outer = conn_.query("SELECT x FROM t ORDER BY x");
  ASSERT_TRUE(outer);
  int64_t sum = 0;
  while (outer->next().value()) {
    // The inner read needs a statement of its own: resetting the one being stepped would send the
    // outer loop back to its first row. The outer sum 0 + 1 + 2 + 9 = 12 shows that it visited
    // each row once.
    auto inner = conn_.fetch_all("SELECT x FROM t ORDER BY x");
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->size(), 4u);
    sum += outer->get<int64_t>(0).value();
  }
  EXPECT_EQ(sum, 12);
}

// A search runs its statement again and again with new patterns: SQLite would prepare a statement
// with `LIKE ?` again after each bind, which costs more than a small search's run.
TEST_F(SqlTest, AStatementWithALikePatternRunsAgainWithoutBeingPreparedAgain) {
  ASSERT_TRUE(conn_.execute("CREATE TABLE t (x TEXT)"));
  ASSERT_TRUE(conn_.execute("INSERT INTO t VALUES ('red'), ('blue'), ('gold')"));
  constexpr std::string_view kLike = "SELECT count(*) FROM t WHERE x LIKE ? OR x LIKE ?";
  // Each pair changes both patterns, and a row matching both counts once: "%o%" finds gold, "%l%"
  // finds blue and gold, which gives 2.
  for (const auto& [first, second, count] :
       {std::tuple{"%e%", "%z%", 2}, {"%o%", "%l%", 2}, {"r%", "%ld", 2}, {"%", "", 3}, {"%q%", "%q%", 0}}) {
    auto row = conn_.fetch_one(kLike, values(first, second));
    ASSERT_TRUE(row) << row.error();
    EXPECT_EQ(row->get<int64_t>(0).value(), count) << first << " " << second;
  }
  // Walks the statements still alive on the connection, so the search succeeds only if the cache
  // kept this one after its last run.
  sqlite3_stmt* found = nullptr;
  for (sqlite3_stmt* s = sqlite3_next_stmt(conn_.handle(), nullptr); s != nullptr;
       s = sqlite3_next_stmt(conn_.handle(), s))
    if (sqlite3_sql(s) == kLike) found = s;
  ASSERT_NE(found, nullptr);
  // The counter covers all five runs; the final 0 reads it without resetting it.
  EXPECT_EQ(sqlite3_stmt_status(found, SQLITE_STMTSTATUS_REPREPARE, 0), 0);
}

TEST_F(SqlTest, QueryBuilderBindsPositionallyWithinSqliteLimits) {
  QueryBuilder q("SELECT ");
  q.push_bind(int64_t{4}).push(" + ").push_bind(int64_t{5});
  EXPECT_EQ(q.sql(), "SELECT ? + ?");
  auto row = conn_.fetch_one(q);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->get<int64_t>(0).value(), 9);

  // Debian's build allows far more variables than the program is meant to use.
  auto over = [](int n) {
    // Builds one "?" per value, so n = 3 gives "SELECT 1 IN (?,?,?)". The calls below sit on both
    // sides of the limit of 32766.
    QueryBuilder b("SELECT 1 IN (");
    for (int i = 0; i < n; ++i) {
      if (i > 0) b.push(",");
      b.push_bind(int64_t{i});
    }
    b.push(")");
    return b;
  };
  EXPECT_TRUE(conn_.fetch_one(over(32766)));
  auto refused = conn_.fetch_one(over(32767));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "error returned from database: (code: 1) too many SQL variables");
}

TEST(SqlOpen, FailuresAreSqliteErrors) {
  TempDir dir;
  // SQLite creates a missing database file but not the directories above it, so the open fails
  // with code 14.
  auto missing = Connection::open(ConnectOptions{.filename = dir / "no" / "such" / "x.db"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "error returned from database: (code: 14) unable to open database file");
}

}  // namespace
}  // namespace database::sql

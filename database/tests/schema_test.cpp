/*
 * Tests the migration runner and the schema it produces, using real database files. Files are
 * built at an older version, altered where a test needs it, and migrated; the tests then compare
 * the schema, the version row and the surviving data. The runner reads the stored version, applies
 * the newer migrations in one transaction and leaves a single version row, so a failure at any
 * step must leave the old state. Further tests use custom migrations that break that transaction,
 * including one that kills its process. The last group checks triggers, constraints and cascades
 * on the finished schema.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "database/schema/migration/m20250820.h"
#include "database/schema/migration/m20251121.h"
#include "database/schema/migration/m20260114.h"
#include "database/schema/migration/run_sql.h"
#include "database/schema/schema.h"
#include "database/tests/schema_fixture.h"
#include "database/tests/temp_dir.h"

namespace database::schema {
namespace {

using testing::build_at;
using testing::open_file;
using testing::schema_dump;
using testing::schema_objects;
using testing::TempDir;
using testing::version_rows;

// Compared element by element with schema_objects, which sorts by name, so a new entry must go in
// at its sorted place. The sqlite_autoindex entries come from UNIQUE and PRIMARY KEY constraints,
// and sqlite_sequence exists because of AUTOINCREMENT. A migration that adds an object must extend
// this list.
const std::vector<std::string> kLatestObjects = {
    "table list_items list_items",
    "table lists lists",
    "table notifications notifications",
    "table overwritten_zindo_item_tags overwritten_zindo_item_tags",
    "table overwritten_zindo_items overwritten_zindo_items",
    "table parent_categories parent_categories",
    "table preferences preferences",
    "table registered_items registered_items",
    "table schema_version schema_version",
    "table shops shops",
    "table smart_list_criteria smart_list_criteria",
    "table smart_list_tags smart_list_tags",
    "table smart_lists smart_lists",
    "index sqlite_autoindex_list_items_1 list_items",
    "index sqlite_autoindex_overwritten_zindo_item_tags_1 overwritten_zindo_item_tags",
    "index sqlite_autoindex_parent_categories_1 parent_categories",
    "index sqlite_autoindex_registered_items_1 registered_items",
    "index sqlite_autoindex_shops_1 shops",
    "index sqlite_autoindex_smart_list_tags_1 smart_list_tags",
    "index sqlite_autoindex_sub_categories_1 sub_categories",
    "index sqlite_autoindex_zindo_item_tag_relations_1 zindo_item_tag_relations",
    "index sqlite_autoindex_zindo_item_update_history_1 zindo_item_update_history",
    "index sqlite_autoindex_zindo_tags_1 zindo_tags",
    "table sqlite_sequence sqlite_sequence",
    "table sub_categories sub_categories",
    "table tos_agreements tos_agreements",
    "trigger update_items_updated_at registered_items",
    "trigger update_lists_updated_at lists",
    "trigger update_smart_lists_updated_at smart_lists",
    "trigger update_zindo_items_updated_at zindo_items",
    "table user_item_info user_item_info",
    "table zindo_item_tag_relations zindo_item_tag_relations",
    "table zindo_item_update_history zindo_item_update_history",
    "table zindo_item_variations zindo_item_variations",
    "table zindo_items zindo_items",
    "table zindo_tags zindo_tags",
};

// Every statement SQLite runs on a connection, in order.
class StatementTrace {
 public:
  // SQLite keeps this pointer as the callback context, so the object must stay at its address and
  // be destroyed before the connection. Declaring it after the connection in the same scope
  // ensures that. A connection has only one trace callback.
  explicit StatementTrace(sql::Connection& c) : db_(c.handle()) {
    sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &StatementTrace::on_statement, this);
  }
  // Turns tracing off, since later statements would otherwise call back into a destroyed object.
  ~StatementTrace() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
  const std::vector<std::string>& statements() const { return statements_; }
  // Compares the start of each statement, so it depends on on_statement having stripped the
  // leading blanks.
  bool ran(std::string_view prefix) const {
    for (const auto& s : statements_)
      if (s.starts_with(prefix)) return true;
    return false;
  }

 private:
  // Static because SQLite takes a plain C function pointer; the object comes back through the
  // context argument.
  static int on_statement(unsigned, void* self, void* stmt, void*) {
    const char* text = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
    if (text == nullptr) return 0;
    std::string_view sql(text);
    // Statements inside a script begin with line breaks and indentation, which would defeat the
    // prefix test. For text of blanks alone the search returns npos, and min turns that into
    // removing the whole text.
    sql.remove_prefix(std::min(sql.size(), sql.find_first_not_of(" \n")));
    if (!sql.starts_with("-- TRIGGER")) static_cast<StatementTrace*>(self)->statements_.emplace_back(sql);
    return 0;
  }
  sqlite3* db_;
  std::vector<std::string> statements_;
};

std::string file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Migrations, ListIsInAscendingVersionOrder) {
  std::vector<uint32_t> versions;
  for (const auto& m : migrations()) versions.push_back(m->version());
  // The last version is also the one a fully migrated file records, so adding a migration changes
  // this list and the expected version rows in other tests.
  EXPECT_EQ(versions, (std::vector<uint32_t>{20250820, 20251110, 20251121, 20260114}));
}

TEST(Migrations, FreshDatabaseGetsExactlyTheLatestSchema) {
  TempDir dir;
  auto c = open_file(dir / "data.db");
  ASSERT_TRUE(migrate(c));
  EXPECT_EQ(schema_objects(c), kLatestObjects);
  EXPECT_EQ(version_rows(c), std::vector<std::string>{"20260114"});
  // Counts cannot be negative, so a sum of zero means that each of these five tables is empty: the
  // migrations insert no rows there.
  auto empty = c.fetch_one(
      "SELECT (SELECT count(*) FROM zindo_items) + (SELECT count(*) FROM registered_items) + "
      "(SELECT count(*) FROM preferences) + (SELECT count(*) FROM lists) + (SELECT count(*) FROM notifications)");
  EXPECT_EQ(empty->get<int64_t>(0).value(), 0);
}

// A library at the first version with a little of everything in it.
void fill_first_version(sql::Connection& c) {
  // Parents come before children because foreign keys are enforced. The category and the list both
  // get id 1 as the first rows of their tables, and later inserts rely on that. Tables that gain
  // columns in later versions are filled by column name, so the same script works at every version
  // the tests use.
  auto r = c.execute(R"(
    INSERT INTO shops VALUES ('shop', 'Shop', NULL);
    INSERT INTO parent_categories (name) VALUES ('3D');
    INSERT INTO sub_categories VALUES (11, 'Outfits', 1);
    INSERT INTO zindo_items (id, name, shop_subdomain, sub_category, adult, published_at)
      VALUES (100, 'Hat', 'shop', 11, 0, '2025-08-01T00:00:00Z');
    INSERT INTO zindo_item_variations (id, zindo_item_id, variation_name) VALUES (7, 100, 'Full');
    INSERT INTO registered_items (id, zindo_item_id) VALUES ('b100', 100);
    INSERT INTO lists (title) VALUES ('Favourites');
    INSERT INTO list_items (list_id, item_id) VALUES (1, 'b100');
  )");
  // A failed ASSERT leaves only this helper; the calling test carries on.
  ASSERT_TRUE(r) << r.error();
}

TEST(Migrations, EveryOlderVersionUpgradesToTheSameSchemaKeepingRows) {
  TempDir dir;
  auto fresh = open_file(dir / "fresh.db");
  ASSERT_TRUE(migrate(fresh));
  const auto expected = schema_dump(fresh);

  // The last pass starts with all four migrations applied, so it covers the case where nothing is
  // pending.
  for (size_t applied = 1; applied <= 4; ++applied) {
    SCOPED_TRACE(applied);
    const auto file = dir / ("v" + std::to_string(applied) + ".db");
    // The file is closed and opened again before migrating, as it would be at a program start.
    build_at(file, applied);
    auto c = open_file(file);
    fill_first_version(c);
    // Attached after the file was built and filled, so it sees only the statements of migrate.
    StatementTrace trace(c);
    auto r = migrate(c);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(schema_dump(c), expected);
    EXPECT_EQ(version_rows(c), std::vector<std::string>{"20260114"});
    // Only the newer migrations ran.
    EXPECT_EQ(trace.ran("CREATE TABLE zindo_items"), false);
    // The number of migrations already applied tells which ones must run: the second alters the
    // variations table, the third creates preferences and the fourth creates user_item_info.
    EXPECT_EQ(trace.ran("ALTER TABLE zindo_item_variations"), applied < 2);
    EXPECT_EQ(trace.ran("CREATE TABLE preferences"), applied < 3);
    EXPECT_EQ(trace.ran("CREATE TABLE user_item_info"), applied < 4);
    // Each joined table holds one row, so the join gives exactly one. Had the upgrade lost any of
    // them, there would be no row to fetch. The columns added later must be NULL in old rows.
    auto row = c.fetch_one(
        "SELECT V.variation_name, V.order_id IS NULL, R.user_item_info_id IS NULL, I.name, "
        "(SELECT count(*) FROM list_items) FROM zindo_item_variations V, registered_items R, zindo_items I");
    ASSERT_TRUE(row) << row.error();
    EXPECT_EQ(row->get<std::string>(0).value(), "Full");
    EXPECT_TRUE(row->get<bool>(1).value());
    EXPECT_TRUE(row->get<bool>(2).value());
    EXPECT_EQ(row->get<std::string>(3).value(), "Hat");
    EXPECT_EQ(row->get<int64_t>(4).value(), 1);
  }
}

TEST(Migrations, StoredVersionDecidesWhatIsPending) {
  // The comparison is by number, not by a list of known versions: 20251115 matches no migration,
  // yet both later ones run. A version beyond the newest is accepted and left as it is.
  struct Case {
    const char* stored;  // SQL literal for the version row
    bool runs_20251121;
    bool runs_20260114;
  } cases[] = {
      {"20260114", false, false},
      {"20991231", false, false},
      {"20251115", true, true},
      {"20251121", false, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.stored);
    TempDir dir;
    build_at(dir / "data.db", 2);
    auto c = open_file(dir / "data.db");
    ASSERT_TRUE(c.execute(std::string("UPDATE schema_version SET version = ") + k.stored));
    // A decoy table: if 20251121 ran in spite of the stored version, its CREATE TABLE would fail
    // and so would migrate.
    if (!k.runs_20251121) {
      ASSERT_TRUE(c.execute("CREATE TABLE preferences (x)"));
    }
    // Counts all rows inserted, updated or deleted on this connection, so it would reveal even a
    // rewrite of the version row with the same value.
    const auto changes_before = sqlite3_total_changes64(c.handle());
    StatementTrace trace(c);
    auto r = migrate(c);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(trace.ran("CREATE TABLE preferences"), k.runs_20251121);
    EXPECT_EQ(trace.ran("CREATE TABLE user_item_info"), k.runs_20260114);
    // The transaction is begun and committed even when nothing is pending.
    EXPECT_TRUE(trace.ran("BEGIN"));
    EXPECT_EQ(trace.statements().back(), "COMMIT");
    if (!k.runs_20260114) {
      EXPECT_EQ(sqlite3_total_changes64(c.handle()), changes_before) << "schema_version was written";
      EXPECT_EQ(version_rows(c), std::vector<std::string>{k.stored});
    } else {
      EXPECT_EQ(version_rows(c), std::vector<std::string>{"20260114"});
    }
  }
}

TEST(Migrations, FirstOfSeveralVersionRowsCounts) {
  TempDir dir;
  build_at(dir / "data.db", 3);
  auto c = open_file(dir / "data.db");
  // The file now holds 20251121 followed by the lower 20250820. Using the second would run
  // migrations whose tables already exist and fail. Success shows that the first row counts, and
  // afterwards a single row replaces both.
  ASSERT_TRUE(c.execute("INSERT INTO schema_version VALUES (20250820)"));
  ASSERT_TRUE(migrate(c));
  EXPECT_EQ(version_rows(c), std::vector<std::string>{"20260114"});
}

TEST(Migrations, MissingOrNullVersionMeansZero) {
  for (const char* setup : {"", "INSERT INTO schema_version VALUES (NULL)"}) {
    TempDir dir;
    auto c = open_file(dir / "data.db");
    // Called for its side effect: it creates the schema_version table, which the insert in the
    // second case needs.
    ASSERT_TRUE(read_schema_version(c));
    ASSERT_TRUE(c.execute(setup));
    ASSERT_TRUE(migrate(c));
    EXPECT_EQ(schema_objects(c), kLatestObjects);
    EXPECT_EQ(version_rows(c), std::vector<std::string>{"20260114"});
  }
}

TEST(Migrations, UnreadableVersionsStopWithTheDecodingErrorAndChangeNothing) {
  // The version is read as an unsigned 32-bit number. -1 lies below the range, and 4294967296 is
  // 2^32, one above the largest value. Text and fractions fail earlier, on their type.
  struct Case {
    const char* value;
    std::string error;
  } cases[] = {
      {"-1", "error occurred while decoding column 0: out of range integral type conversion attempted"},
      {"4294967296", "error occurred while decoding column 0: out of range integral type conversion attempted"},
      {"'abc'",
       "error occurred while decoding column 0: mismatched types; expected a value of SQL type INTEGER, found TEXT"},
      {"1.5",
       "error occurred while decoding column 0: mismatched types; expected a value of SQL type INTEGER, found REAL"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.value);
    TempDir dir;
    build_at(dir / "data.db", 1);
    {
      auto c = open_file(dir / "data.db");
      ASSERT_TRUE(c.execute(std::string("UPDATE schema_version SET version = ") + k.value));
    }
    // The connection that planted the value has closed by now, so these bytes are the settled
    // state of the file.
    const std::string before = file_bytes(dir / "data.db");
    auto c = open_file(dir / "data.db");
    auto r = migrate(c);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), k.error);
    // Closed before the comparison so that anything the connection might still write would be in
    // the file.
    c.close();
    EXPECT_EQ(file_bytes(dir / "data.db"), before);
  }
}

TEST(Migrations, ExistingTablesWithoutVersionFailOnTheFirstCreate) {
  TempDir dir;
  build_at(dir / "data.db", 4);
  auto c = open_file(dir / "data.db");
  // Without a version row the file counts as version 0, so the first migration runs against tables
  // that are already there.
  ASSERT_TRUE(c.execute("DELETE FROM schema_version"));
  const auto before = schema_dump(c);
  auto r = migrate(c);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "error returned from database: (code: 1) table zindo_items already exists");
  EXPECT_EQ(schema_dump(c), before);
  // The failed run must not record a version either, and the next check makes sure no transaction
  // is left open on the connection.
  EXPECT_TRUE(version_rows(c).empty());
  EXPECT_FALSE(c.in_transaction());
}

TEST(Migrations, AFailingLaterMigrationUndoesTheEarlierOnes) {
  TempDir dir;
  // Two migrations are pending. 20251121 succeeds first, so its table must vanish again when
  // 20260114 fails.
  build_at(dir / "data.db", 2);
  auto c = open_file(dir / "data.db");
  // 20260114 will fail at its second statement.
  ASSERT_TRUE(c.execute("ALTER TABLE registered_items ADD COLUMN user_item_info_id INTEGER"));
  const auto before = schema_dump(c);
  auto r = migrate(c);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "error returned from database: (code: 1) duplicate column name: user_item_info_id");
  EXPECT_EQ(schema_dump(c), before);  // neither preferences nor user_item_info remain
  EXPECT_EQ(version_rows(c), std::vector<std::string>{"20251110"});
}

// Test migrations that misbehave in the ways the runner must survive.
class CustomMigration final : public Migration {
 public:
  // With fail_after set, the SQL runs first and the failure is reported afterwards, so there is
  // work for the runner to undo.
  CustomMigration(uint32_t version, std::string sql, bool fail_after)
      : version_(version), sql_(std::move(sql)), fail_(fail_after) {}
  uint32_t version() const override { return version_; }
  core::Result<void> up(sql::Transaction& tx) const override {
    // An error in the SQL itself wins over the planned failure.
    if (auto r = run_migration_sql(tx, sql_); !r) return r;
    if (fail_) return core::fail("migration failed on purpose");
    return {};
  }

 private:
  uint32_t version_;
  std::string sql_;
  bool fail_;
};

TEST(Migrations, RollbackFailureTakesPrecedenceOverTheMigrationError) {
  TempDir dir;
  auto c = open_file(dir / "data.db");
  ASSERT_TRUE(read_schema_version(c));
  MigrationList list;
  // The script ends the runner's own transaction and then reports failure. The runner's rollback
  // finds nothing to roll back, and its error hides the migration's message.
  list.push_back(std::make_unique<CustomMigration>(1, "COMMIT;", true));
  auto r = apply_migrations(c, list);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "error returned from database: (code: 1) cannot rollback - no transaction is active");
}

TEST(Migrations, MigrationErrorIsReturnedUnchangedAfterRollback) {
  TempDir dir;
  auto c = open_file(dir / "data.db");
  ASSERT_TRUE(read_schema_version(c));
  MigrationList list;
  list.push_back(std::make_unique<CustomMigration>(1, "CREATE TABLE a (x);", false));
  // The first migration succeeds and creates table a; the second fails after creating b. Both
  // tables must be gone, and the message must come through without a prefix.
  list.push_back(std::make_unique<CustomMigration>(2, "CREATE TABLE b (x);", true));
  auto r = apply_migrations(c, list);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "migration failed on purpose");
  // The version table remains because read_schema_version created it before the runner's
  // transaction began.
  EXPECT_EQ(schema_objects(c), std::vector<std::string>{"table schema_version schema_version"});
  EXPECT_FALSE(c.in_transaction());
}

TEST(Migrations, FailedVersionWriteRollsBackWhenTheTransactionIsDropped) {
  TempDir dir;
  auto c = open_file(dir / "data.db");
  ASSERT_TRUE(read_schema_version(c));
  MigrationList list;
  // The migration itself succeeds, but it removes the table the runner writes the version to
  // afterwards. The rollback must bring that table back and remove a.
  list.push_back(std::make_unique<CustomMigration>(1, "CREATE TABLE a (x); DROP TABLE schema_version;", false));
  auto r = apply_migrations(c, list);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "error returned from database: (code: 1) no such table: schema_version");
  EXPECT_EQ(schema_objects(c), std::vector<std::string>{"table schema_version schema_version"});
  EXPECT_FALSE(c.in_transaction());
}

// Kills its own process in the middle of the runner's transaction, after enough writes that
// SQLite has had to spill changed pages into the database file.
class KillingMigration final : public Migration {
 public:
  // Higher than the real versions, so it is still pending and fits at the end of the list.
  uint32_t version() const override { return 20991231; }
  core::Result<void> up(sql::Transaction& tx) const override {
    auto& c = tx.connection();
    (void)c.execute("PRAGMA cache_size = 8");
    (void)c.execute("CREATE TABLE filler (b BLOB)");
    // Writes 64 * 16384 bytes, or 1 MiB, against a cache of 8 pages, so changed pages cannot all
    // stay in memory.
    for (int i = 0; i < 64; ++i) (void)c.execute("INSERT INTO filler VALUES (randomblob(16384))");
    // SIGKILL cannot be caught: no destructor runs and no rollback happens, so recovery is left to
    // the next process that opens the file.
    raise(SIGKILL);
    return {};
  }
};

TEST(Migrations, AProcessKilledInsideTheTransactionLeavesTheOldVersionIntact) {
  TempDir dir;
  const auto file = dir / "data.db";
  build_at(file, 2);
  {
    // The scope closes this connection before the fork, as the lambda below does with its own. An
    // open SQLite connection must not be carried into a child process.
    auto c = open_file(file);
    fill_first_version(c);
  }
  const std::vector<std::string> before = [&] {
    auto c = open_file(file);
    return schema_dump(c);
  }();

  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // Opened without the throwing helper, so that no exception can unwind into the test framework
    // inside the child.
    auto c = sql::Connection::open(sql::ConnectOptions{.filename = file});
    // _exit skips destructors and exit handlers. A normal return would let the child's copy of
    // TempDir clean up the directory that the parent still needs.
    if (!c || !read_schema_version(*c)) _exit(2);
    MigrationList list;
    // The two real pending migrations run first, so the kill comes after genuine schema changes as
    // well as the filler.
    list.push_back(std::make_unique<M20251121>());
    list.push_back(std::make_unique<M20260114>());
    list.push_back(std::make_unique<KillingMigration>());
    (void)apply_migrations(*c, list);
    _exit(3);  // not reached
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // An exit with code 2 (setup failed) or 3 (the kill never happened) stops the test here, with
  // the status printed.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  ASSERT_TRUE(std::filesystem::exists(dir / "data.db-journal")) << "the kill did not happen mid-transaction";

  auto c = open_file(file);  // the hot journal is rolled back here
  auto check = c.fetch_one("PRAGMA integrity_check");
  ASSERT_TRUE(check);
  EXPECT_EQ(check->get<std::string>(0).value(), "ok");
  EXPECT_EQ(schema_dump(c), before);
  EXPECT_EQ(version_rows(c), std::vector<std::string>{"20251110"});
  auto rows = c.fetch_one("SELECT count(*) FROM list_items");
  EXPECT_EQ(rows->get<int64_t>(0).value(), 1);
  // And the next start migrates it normally.
  ASSERT_TRUE(migrate(c));
  EXPECT_EQ(schema_objects(c), kLatestObjects);
}

// Gives each test its own fully migrated file that already holds the small library: item 100,
// registered as b100 and placed in list 1.
class LatestSchema : public ::testing::Test {
 protected:
  void SetUp() override {
    c_ = open_file(dir_ / "data.db");
    ASSERT_TRUE(migrate(c_));
    fill_first_version(c_);
  }
  // A failed query is recorded as a test failure and yields -1, so the caller's comparison fails
  // too instead of reading a missing row.
  int64_t scalar(const std::string& sql) {
    auto r = c_.fetch_one(sql);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r ? r->get<int64_t>(0).value_or(-1) : -1;
  }
  // Declared before the connection so that the connection closes before the directory is
  // destroyed.
  TempDir dir_;
  sql::Connection c_;
};

TEST_F(LatestSchema, UpdateTriggersStampEveryUpdateOnce) {
  // The explicit updated_at is overwritten by the trigger, while created_at keeps the value it was
  // given.
  ASSERT_TRUE(c_.execute("UPDATE lists SET updated_at = '2000-01-01T00:00:00Z', created_at = '2000-01-01T00:00:00Z'"));
  auto row = c_.fetch_one("SELECT created_at, updated_at FROM lists");
  EXPECT_EQ(row->get<std::string>(0).value(), "2000-01-01T00:00:00Z");
  EXPECT_NE(row->get<std::string>(1).value(), "2000-01-01T00:00:00Z");
  // An update that changes nothing is still stamped; the trigger does not fire itself again.
  ASSERT_TRUE(c_.execute("UPDATE registered_items SET updated_at = 'x'"));
  auto r = c_.execute("UPDATE registered_items SET id = id");
  ASSERT_TRUE(r);
  // The trigger's own update of the row is not included in the count.
  EXPECT_EQ(r->rows_affected, 1u);
  EXPECT_NE(c_.fetch_one("SELECT updated_at FROM registered_items")->get<std::string>(0).value(), "x");
}

TEST_F(LatestSchema, ConstraintsRejectRowsThatBreakThem) {
  // The cases share one connection and build on each other. In the second, the smart list is
  // committed before the criteria row fails, so list 1 exists afterwards. OR IGNORE skips
  // uniqueness conflicts but not foreign keys. The codes are 19 plus a multiple of 256: 2067 is a
  // unique column, 275 a check and 1555 a primary key, although its text also says UNIQUE.
  struct Case {
    const char* sql;
    const char* error;
  } cases[] = {
      {"INSERT INTO sub_categories VALUES (12, 'Outfits', 1)",
       "error returned from database: (code: 2067) UNIQUE constraint failed: sub_categories.name"},
      {"INSERT INTO smart_lists (title) VALUES ('s'); "
       "INSERT INTO smart_list_criteria (smart_list_id, age_restriction) VALUES (1, 'AdultOnly')",
       "error returned from database: (code: 275) CHECK constraint failed: age_restriction IN ('all', 'adult_only', "
       "'safe')"},
      {"INSERT OR IGNORE INTO registered_items (id, zindo_item_id) VALUES ('b5', 5)",
       "error returned from database: (code: 787) FOREIGN KEY constraint failed"},
      {"INSERT INTO tos_agreements (version) VALUES (1); INSERT INTO tos_agreements (version) VALUES (1)",
       "error returned from database: (code: 1555) UNIQUE constraint failed: tos_agreements.version"},
  };
  for (const auto& k : cases) {
    auto r = c_.execute(k.sql);
    ASSERT_FALSE(r) << k.sql;
    EXPECT_EQ(r.error(), k.error);
  }
  // Uses the smart list left by the second case, and shows that the lower-case spelling passes the
  // check.
  EXPECT_TRUE(c_.execute("INSERT INTO smart_list_criteria (smart_list_id, age_restriction) VALUES (1, 'adult_only')"));
}

TEST_F(LatestSchema, DeletesCascadeDownwardOnly) {
  // Hangs a row on item 100 in each dependent table. It also registers u0000001, which points to
  // user_item_info and so must outlive the item.
  ASSERT_TRUE(c_.execute(R"(
    INSERT INTO zindo_tags VALUES ('red');
    INSERT INTO zindo_item_tag_relations VALUES (100, 'red');
    INSERT INTO zindo_item_update_history (zindo_item_id) VALUES (100);
    INSERT INTO overwritten_zindo_items (zindo_item_id, name) VALUES (100, 'Cap');
    INSERT INTO overwritten_zindo_item_tags VALUES (100, 'mine');
    INSERT INTO smart_lists (title) VALUES ('s');
    INSERT INTO smart_list_criteria (smart_list_id, category_id, subcategory_id) VALUES (1, 1, 11);
    INSERT INTO user_item_info (name, shop_name, adult) VALUES ('Own', 'Me', 0);
    INSERT INTO registered_items (id, user_item_info_id) VALUES ('u0000001', 1);
  )"));
  ASSERT_TRUE(c_.execute("DELETE FROM zindo_items WHERE id = 100"));
  // A zero sum means that every table listed is empty. The list entry goes in two steps: the item
  // takes b100 with it, and b100 takes its place in the list.
  EXPECT_EQ(
      scalar("SELECT (SELECT count(*) FROM zindo_item_tag_relations) + (SELECT count(*) FROM zindo_item_variations)"
             " + (SELECT count(*) FROM zindo_item_update_history) + (SELECT count(*) FROM overwritten_zindo_items)"
             " + (SELECT count(*) FROM overwritten_zindo_item_tags) + (SELECT count(*) FROM list_items)"),
      0);
  // The one left is u0000001, which never referred to the deleted item.
  EXPECT_EQ(scalar("SELECT count(*) FROM registered_items"), 1);
  // One shop, one tag and one sub-category remain, 1 + 1 + 1 = 3: rows the item pointed to are not
  // deleted with it.
  EXPECT_EQ(scalar("SELECT (SELECT count(*) FROM shops) + (SELECT count(*) FROM zindo_tags) + "
                   "(SELECT count(*) FROM sub_categories)"),
            3);

  ASSERT_TRUE(c_.execute("DELETE FROM parent_categories"));
  EXPECT_EQ(scalar("SELECT count(*) FROM sub_categories"), 0);
  // The criteria row survives with both references set to NULL, so removing a category loosens a
  // smart list and does not delete its criteria.
  EXPECT_EQ(scalar("SELECT count(*) FROM smart_list_criteria WHERE category_id IS NULL AND subcategory_id IS NULL"), 1);

  ASSERT_TRUE(c_.execute("DELETE FROM registered_items WHERE id = 'u0000001'"));
  EXPECT_EQ(scalar("SELECT count(*) FROM user_item_info"), 1);
  // Registered again because the previous delete removed it; without this row the cascade checked
  // next would have nothing to remove.
  ASSERT_TRUE(c_.execute("INSERT INTO registered_items (id, user_item_info_id) VALUES ('u0000001', 1)"));
  ASSERT_TRUE(c_.execute("DELETE FROM user_item_info"));
  EXPECT_EQ(scalar("SELECT count(*) FROM registered_items"), 0);
}

TEST_F(LatestSchema, AutoincrementIdsAreNeverHandedOutAgain) {
  // Favourites has id 1, so this list gets 2 and is deleted at once. An ordinary rowid table would
  // hand out the highest id plus one, again 2, but AUTOINCREMENT remembers the highest id ever
  // used and gives 3.
  ASSERT_TRUE(c_.execute("INSERT INTO lists (title) VALUES ('two'); DELETE FROM lists WHERE id = 2;"));
  auto r = c_.execute("INSERT INTO lists (title) VALUES ('three')");
  EXPECT_EQ(r->last_insert_rowid, 3);
}

}  // namespace
}  // namespace database::schema

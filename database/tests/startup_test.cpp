// The start-up steps of the database, with the process-wide logger replaced by one that keeps
// every record.
#include "database/preference_load.h"

#include <gtest/gtest.h>

#include <fstream>

#include "database/database.h"
#include "database/path_blob.h"
#include "database/sql/connection.h"
#include "database/tests/temp_dir.h"
#include "logging/file_logger.h"
#include "runtime/async.h"
#include "testing/capture_logger.h"

namespace database::preference {
namespace {

using model::preference::Language;
using model::preference::Preference;
using model::preference::Theme;

// The records of one target logged since the last call, as "target level message" lines; the
// records of other targets are dropped with them. The first call installs the logger.
std::vector<std::string> take(std::string_view target) {
  // Taking the records empties the logger, so a call made only for its effect clears what earlier
  // steps logged.
  static testing_support::CaptureLogger& logs = testing_support::capture_logs();
  std::vector<std::string> out;
  for (const auto& r : logs.take())
    if (r.target == target) out.push_back(r.target + " " + std::to_string(static_cast<int>(r.level)) + " " + r.message);
  return out;
}

// The path is a by-value parameter, so it lives in this coroutine's frame until the awaited call
// has finished.
runtime::Awaitable<core::Result<sql::Pool>> init(std::filesystem::path p) { co_return co_await init_database(p); }
runtime::Awaitable<Preference> load(std::filesystem::path base, std::shared_ptr<runtime::AsyncMutex<sql::Pool>> db) {
  co_return co_await load_preference(std::move(base), std::move(db));
}
// Takes a handle by value. Handles share one pool: closing a copy also closes it for those who
// hold another, as NoConnectionIsLoggedAndReplacedByTheDefault relies on.
runtime::Awaitable<void> close(sql::Pool pool) { co_await pool.close(); }

// The target and level that start each expected failure line; ordinary progress lines carry level
// 3 instead.
constexpr const char* kError = "quorvel_client_lib 1 ";

// Prepares an initialized database for load_preference and reaches it in two ways: through the
// pool, as the code under test does, and through a separate connection that arranges and inspects
// rows.
class LoadPreference : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before any load, because the default language comes from the environment: ja_JP.UTF-8
    // leads to the JaJp in kDefault. The variable belongs to the whole process, so TearDown
    // removes it again.
    setenv("LANGUAGE", "ja_JP.UTF-8", 1);
    auto pool = runtime::block_on(rt_, init(dir_ / "data.db"));
    ASSERT_TRUE(pool) << pool.error();
    // Copied before the next line moves the pool away; this handle lets a test close the pool that
    // the mutex guards.
    pool_.emplace(*pool);
    database_ = std::make_shared<runtime::AsyncMutex<sql::Pool>>(std::move(*pool));
    side_ = testing_open();
    // Drops what initialization logged, so each test sees only the records of its own load.
    take("quorvel_client_lib");
  }
  void TearDown() override { unsetenv("LANGUAGE"); }

  sql::Connection testing_open() {
    return std::move(*sql::Connection::open(sql::ConnectOptions{.filename = dir_ / "data.db"}));
  }
  Preference run() { return runtime::block_on(rt_, load("/home/a/.local/share", database_)); }
  // The directory is the base path given in run() with "Quorvel" appended.
  const Preference kDefault{Theme::System, Language::JaJp, "/home/a/.local/share/Quorvel"};

  // Members are destroyed in reverse order, so the runtime and the directory outlive the pool
  // handles and the side connection.
  runtime::Runtime rt_{{.workers = 2, .blocking_threads = 1}};
  testing::TempDir dir_;
  std::optional<sql::Pool> pool_;
  std::shared_ptr<runtime::AsyncMutex<sql::Pool>> database_;
  sql::Connection side_;  // a second connection for arranging rows
};

TEST_F(LoadPreference, EmptyTableGivesTheDefaultSilently) {
  EXPECT_EQ(run(), kDefault);
  EXPECT_TRUE(take("quorvel_client_lib").empty());
}

TEST_F(LoadPreference, StoredRowIsUsedAndLeftAlone) {
  // The two rows differ in theme, language and path, so the result shows which one was used: the
  // row with id 7.
  ASSERT_TRUE(side_.execute("INSERT INTO preferences VALUES (3, 'light', 'ja-JP', x'')"));
  ASSERT_TRUE(
      side_.execute("INSERT INTO preferences VALUES (7, 'dark', 'en-GB', ?)", sql::values(path_to_blob("/srv/items"))));
  EXPECT_EQ(run(), (Preference{Theme::Dark, Language::EnUs, "/srv/items"}));
  EXPECT_TRUE(take("quorvel_client_lib").empty());
  // "en-GB" loads as EnUs, but that mapping is not written back to the row.
  EXPECT_EQ(side_.fetch_one("SELECT language FROM preferences WHERE id = 7")->get<std::string>(0).value(), "en-GB");
}

TEST_F(LoadPreference, UnreadableRowsAreLoggedAndReplacedByTheDefault) {
  struct Case {
    const char* arrange;
    std::string first_line;
  } cases[] = {
      {"INSERT INTO preferences VALUES (1, 'Dark', 'Japanese', x'')",
       "Failed to get preference: Failed to convert preference: Invalid theme: Dark"},
      {"DROP TABLE preferences",
       "Failed to get preference: Failed to get preference: error returned from database: (code: 1) no such table: "
       "preferences"},
  };
  // The order matters: the bad row needs the table that the second case drops. 'Dark' fails
  // because of its capital, since 'dark' is accepted above, and the theme is reported although
  // 'Japanese' stands beside it.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.arrange);
    ASSERT_TRUE(side_.execute(k.arrange));
    EXPECT_EQ(run(), kDefault);
    EXPECT_EQ(take("quorvel_client_lib"),
              (std::vector<std::string>{kError + k.first_line, std::string(kError) + "Using default preference"}));
  }
}

TEST_F(LoadPreference, NoConnectionIsLoggedAndReplacedByTheDefault) {
  // Closes a copy of the handle; the load then finds the pool inside the mutex closed too.
  runtime::block_on(rt_, close(*pool_));
  EXPECT_EQ(run(), kDefault);
  EXPECT_EQ(take("quorvel_client_lib"),
            (std::vector<std::string>{
                std::string(kError) +
                    "Failed to get preference: Failed to acquire database connection: attempted to acquire a "
                    "connection on a closed pool",
                std::string(kError) + "Using default preference"}));
}

runtime::Awaitable<core::Result<sql::Pool>> connect(std::filesystem::path p) {
  co_return co_await connect_database_task(p);
}

TEST(ConnectDatabaseTask, LogsThePathAndTheOutcome) {
  runtime::Runtime rt({.workers = 2, .blocking_threads = 1});
  testing::TempDir dir;
  // Clears records left by earlier tests, which share the process-wide logger.
  take("quorvel_client_lib");
  const auto file = dir / "data.db";
  ASSERT_TRUE(runtime::block_on(rt, connect(file)));
  EXPECT_EQ(take("quorvel_client_lib"),
            (std::vector<std::string>{"quorvel_client_lib 3 Database path: " + file.string(),
                                      "quorvel_client_lib 3 Successfully initialized database"}));

  const auto junk = dir / "junk.db";
  // The stream is a temporary, so the bytes are flushed and the file closed at the end of this
  // statement, before connect opens it. A run of 'j' lacks the SQLite header, hence code 26.
  std::ofstream(junk) << std::string(1024, 'j');
  auto failed = runtime::block_on(rt, connect(junk));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "error returned from database: (code: 26) file is not a database");
  EXPECT_EQ(take("quorvel_client_lib"),
            (std::vector<std::string>{
                "quorvel_client_lib 3 Database path: " + junk.string(),
                "quorvel_client_lib 1 Failed to get database pool: error returned from database: (code: 26) file is "
                "not a database"}));
}

// Start-up runs a few dozen statements; their trace is kept for whoever asks for that target, but
// the file logger's rules keep it out of the log file and standard error.
TEST(StatementTrace, StaysOutOfTheDefaultLog) {
  runtime::Runtime rt({.workers = 2, .blocking_threads = 1});
  testing::TempDir dir;
  static testing_support::CaptureLogger& logs = testing_support::capture_logs();
  // The logger is read directly here, since take() keeps a single target and returns text, while
  // the checks below need each record's level and target.
  logs.take();
  auto pool = runtime::block_on(rt, init(dir / "data.db"));
  ASSERT_TRUE(pool) << pool.error();
  runtime::block_on(rt, close(std::move(*pool)));

  // The file logger is only asked what it would accept; no record is sent through the channel.
  auto [sender, receiver] = logging::make_channel<logging::LogMessage>();
  const logging::FileLogger file_logger(std::move(sender));
  std::size_t traced = 0;
  for (const auto& r : logs.take()) {
    // Statement records are recognized by this text rather than by target, so the target itself
    // can be checked.
    if (r.message.find("rows_affected=") == std::string::npos) continue;
    ++traced;
    EXPECT_EQ(r.target, sql::STATEMENT_LOG_TARGET);
    // On a loaded machine a start-up statement may pass the slow mark: that one belongs in the log.
    if (r.message.starts_with("slow statement: ")) continue;
    EXPECT_FALSE(file_logger.enabled(r.level, r.target)) << r.target << ": " << r.message;
  }
  // Without this the test would also pass if no statement had been traced and the loop had checked
  // nothing.
  EXPECT_GT(traced, 10u);
  // A slow statement is still worth a line in the log.
  EXPECT_TRUE(file_logger.enabled(logging::Level::Warn, sql::STATEMENT_LOG_TARGET));
}

}  // namespace
}  // namespace database::preference

/*
 * Checks a connection pool against a real SQLite file in a temporary directory: queueing,
 * time-outs, replacement of expired connections, clean-up on return, and closing. The tests reach
 * the pool through coroutines that are either run to completion with block_on or spawned and
 * watched. Copies of a Pool share one state, so the test thread can poll its counters while tasks
 * wait on their own copies. Where the interleaving matters, spin_until holds back the next step
 * until those counters show the last one took effect.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <thread>

#include "database/sql/error.h"
#include "database/sql/pool.h"
#include "database/tests/temp_dir.h"
#include "runtime/async.h"
#include "testing/budget.h"

namespace database::sql {
namespace {

using namespace std::chrono_literals;
using core::Result;
using runtime::Awaitable;
using testing::TempDir;

// Throws instead of asserting, because gtest's ASSERT macros only work in functions that return
// void.
Pool make_pool(const TempDir& dir, PoolOptions options = {}) {
  auto pool = Pool::create(ConnectOptions{.filename = dir / "p.db"}, options);
  if (!pool) throw std::runtime_error(pool.error());
  return std::move(*pool);
}

// The pool is taken by value so that the coroutine frame owns its copy while it is suspended.
Awaitable<Result<PooledConnection>> acquire(Pool pool) { co_return co_await pool.acquire(); }

// There is no deadline: a condition that never comes true hangs the test.
template <typename Pred>
void spin_until(Pred pred) {
  while (!pred()) std::this_thread::yield();
}

// -1 stands for a failed query as well as for a NULL, so expect zero or more from a query that
// worked.
int64_t scalar(Connection& c, std::string_view sql) {
  auto row = c.fetch_one(sql);
  return row ? row->get<int64_t>(0).value_or(-1) : -1;
}

TEST(Pool, CreationOpensTheConnectionAndFailsWithSqlitesError) {
  TempDir dir;
  auto pool = make_pool(dir);
  EXPECT_EQ(pool.size(), 1u);
  EXPECT_EQ(pool.idle(), 1u);
  // The parent directory does not exist, so SQLite cannot create the file, and the error arrives
  // at creation, not at the first acquire.
  auto bad = Pool::create(ConnectOptions{.filename = dir / "missing" / "p.db"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "error returned from database: (code: 14) unable to open database file");
}

// Tasks on several workers push into the same vector without a lock. That works because each push
// happens while holding the pool's single connection. The vector must outlive the tasks.
Awaitable<void> take_turn(Pool pool, std::vector<int>* order, int turn) {
  auto c = co_await pool.acquire();
  if (!c) throw std::runtime_error(c.error());
  order->push_back(turn);
  co_await runtime::sleep(1ms);  // hold it across a suspension
}

TEST(Pool, WaitersGetTheConnectionInArrivalOrder) {
  TempDir dir;
  runtime::Runtime rt({.workers = 4});
  auto pool = make_pool(dir);
  std::vector<int> order;
  std::vector<runtime::JoinHandle<void>> tasks;
  auto held = runtime::block_on(rt, acquire(pool));
  ASSERT_TRUE(held);
  for (int turn = 0; turn < 8; ++turn) {
    tasks.push_back(runtime::spawn(rt, take_turn(pool, &order, turn)));
    // With four workers the spawn order alone does not fix the arrival order, so each task must be
    // seen in the queue before the next one starts.
    spin_until([&] { return pool.waiting() == static_cast<size_t>(turn) + 1; });
  }
  held->release();
  for (auto& t : tasks) {
    // Joining every task also puts the read of order below after the last push.
    auto end = runtime::block_on(rt, [](runtime::JoinHandle<void> h) -> Awaitable<runtime::JoinResult<void>> {
      co_return co_await h.join();
    }(t));
    ASSERT_TRUE(std::holds_alternative<runtime::Returned<void>>(end));
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(Pool, WaitingEndsWithTheTimeOutText) {
  TempDir dir;
  runtime::Runtime rt({.workers = 2});
  // Long enough that opening the file under a loaded sanitizer build stays inside it.
  auto pool = make_pool(dir, PoolOptions{.acquire_timeout = testing_support::budget(500ms)});
  auto held = runtime::block_on(rt, acquire(pool));
  ASSERT_TRUE(held);
  // The first connection stays borrowed throughout, so this call can only end by timing out.
  auto second = runtime::block_on(rt, acquire(pool));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "pool timed out while waiting for an open connection");
  // A timed-out waiter must leave the queue, or the release below could be spent on a caller that
  // has gone.
  EXPECT_EQ(pool.waiting(), 0u);
  held->release();
  EXPECT_TRUE(runtime::block_on(rt, acquire(pool)));
}

TEST(Pool, AnAbortedWaiterLeavesTheQueueToTheNext) {
  TempDir dir;
  runtime::Runtime rt({.workers = 2});
  auto pool = make_pool(dir);
  auto held = runtime::block_on(rt, acquire(pool));
  std::vector<int> order;
  auto aborted = runtime::spawn(rt, take_turn(pool, &order, 1));
  spin_until([&] { return pool.waiting() == 1; });
  auto next = runtime::spawn(rt, take_turn(pool, &order, 2));
  spin_until([&] { return pool.waiting() == 2; });
  aborted.abort();
  // The abort has to be complete before the release; otherwise the first task could still receive
  // the connection and record its turn.
  spin_until([&] { return aborted.is_finished(); });
  held->release();
  spin_until([&] { return next.is_finished(); });
  EXPECT_EQ(order, std::vector<int>{2});
}

// Everything a connection must carry, checked on whatever connection the pool hands out.
void expect_settings(Connection& c) {
  EXPECT_EQ(scalar(c, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(scalar(c, "PRAGMA recursive_triggers"), 0);
  EXPECT_EQ(scalar(c, "PRAGMA busy_timeout"), 5000);
  // A limit of -1 changes nothing and returns the current value.
  EXPECT_EQ(sqlite3_limit(c.handle(), SQLITE_LIMIT_VARIABLE_NUMBER, -1), 32766);
  // Extended result codes: a foreign-key failure reports 787, not 19.
  (void)c.execute("CREATE TABLE IF NOT EXISTS fk_parent (id INTEGER PRIMARY KEY)");
  (void)c.execute("CREATE TABLE IF NOT EXISTS fk_child (p INTEGER REFERENCES fk_parent(id))");
  // No parent row 42 exists. The failure also proves that foreign keys are enforced, and 787 is
  // the base code 19 plus 3 * 256.
  auto r = c.execute("INSERT INTO fk_child VALUES (42)");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "error returned from database: (code: 787) FOREIGN KEY constraint failed");
}

TEST(Pool, ReplacementConnectionsGetEverySettingAgain) {
  // A limit of zero has already run out when the connection comes back, so the next acquire must
  // open a new one without the test having to wait.
  struct Case {
    const char* why;
    PoolOptions options;
  } cases[] = {
      {"lifetime", PoolOptions{.max_lifetime = 0ms}},
      {"idle", PoolOptions{.idle_timeout = 0ms}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.why);
    TempDir dir;
    runtime::Runtime rt({.workers = 2});
    auto pool = make_pool(dir, k.options);
    {
      auto c = runtime::block_on(rt, acquire(pool));
      ASSERT_TRUE(c);
      ASSERT_TRUE((*c)->execute("CREATE TEMP TABLE marker (x)"));
    }
    auto c = runtime::block_on(rt, acquire(pool));
    ASSERT_TRUE(c);
    // A temporary table lives in its connection only: its absence shows the connection is new.
    EXPECT_EQ(scalar(**c, "SELECT count(*) FROM sqlite_temp_schema WHERE name = 'marker'"), 0);
    expect_settings(**c);
  }
}

TEST(Pool, ConnectionIsKeptWhileItIsYoungAndBusy) {
  TempDir dir;
  runtime::Runtime rt({.workers = 2});
  auto pool = make_pool(dir);
  {
    auto c = runtime::block_on(rt, acquire(pool));
    ASSERT_TRUE((*c)->execute("CREATE TEMP TABLE marker (x)"));
  }
  auto c = runtime::block_on(rt, acquire(pool));
  // The marker is still there, so with default options the same connection was handed out again.
  EXPECT_EQ(scalar(**c, "SELECT count(*) FROM sqlite_temp_schema WHERE name = 'marker'"), 1);
  expect_settings(**c);
}

TEST(Pool, ATransactionLeftOpenNeverReachesTheNextBorrower) {
  TempDir dir;
  runtime::Runtime rt({.workers = 2});
  auto pool = make_pool(dir);
  {
    auto c = runtime::block_on(rt, acquire(pool));
    // The table is created before BEGIN and so is committed by itself. Only the insert is undone,
    // which is why the count below is 0 and not a missing-table error.
    ASSERT_TRUE((*c)->execute("CREATE TABLE t (x); BEGIN; INSERT INTO t VALUES (1);"));
    ASSERT_TRUE((*c)->in_transaction());
  }
  auto c = runtime::block_on(rt, acquire(pool));
  EXPECT_FALSE((*c)->in_transaction());
  EXPECT_EQ(scalar(**c, "SELECT count(*) FROM t"), 0);
}

Awaitable<Result<int64_t>> count_in_blocking_job(Pool pool) {
  auto c = co_await pool.acquire();
  if (!c) co_return std::unexpected(c.error());
  // The borrowed connection is used, and given back, on a blocking-pool thread.
  co_return co_await runtime::blocking([&]() -> Result<int64_t> {
    // Moving the handle into a local of the job makes its destructor run on the blocking thread,
    // before the awaiting coroutine resumes. The pool is therefore idle again by the time the test
    // checks it.
    auto moved = std::move(*c);
    auto row = moved->fetch_one("SELECT 40 + 2");
    if (!row) return std::unexpected(row.error());
    return row->get<int64_t>(0);
  });
}

TEST(Pool, BorrowedConnectionWorksInABlockingJob) {
  TempDir dir;
  runtime::Runtime rt({.workers = 2, .blocking_threads = 2});
  auto pool = make_pool(dir);
  auto n = runtime::block_on(rt, count_in_blocking_job(pool));
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*n, 42);
  EXPECT_EQ(pool.idle(), 1u);
}

Awaitable<void> close_pool(Pool pool) { co_await pool.close(); }

TEST(Pool, CloseWaitsForTheBorrowedConnectionAndRefusesLaterCallers) {
  TempDir dir;
  runtime::Runtime rt({.workers = 2});
  auto pool = make_pool(dir);
  auto held = runtime::block_on(rt, acquire(pool));
  ASSERT_TRUE(held);
  auto waiter = runtime::spawn(rt, acquire(pool));
  spin_until([&] { return pool.waiting() == 1; });
  auto closing = runtime::spawn(rt, close_pool(pool));
  spin_until([&] { return pool.is_closed(); });
  // Closing has begun but cannot finish while a connection is still out.
  EXPECT_FALSE(closing.is_finished());
  held->release();
  auto waited = runtime::block_on(
      rt,
      [](runtime::JoinHandle<Result<PooledConnection>> h) -> Awaitable<runtime::JoinResult<Result<PooledConnection>>> {
        co_return co_await h.join();
      }(waiter));
  // The caller that was queued before the close is refused with the same error as one that arrives
  // afterwards.
  auto& returned = std::get<runtime::Returned<Result<PooledConnection>>>(waited).value;
  ASSERT_FALSE(returned);
  EXPECT_EQ(returned.error(), kPoolClosed);
  spin_until([&] { return closing.is_finished(); });
  EXPECT_EQ(pool.size(), 0u);
  auto later = runtime::block_on(rt, acquire(pool));
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error(), kPoolClosed);
}

}  // namespace
}  // namespace database::sql

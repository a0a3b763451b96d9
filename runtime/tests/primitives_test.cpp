// AsyncMutex and AsyncSemaphore: order, exclusion, cancellation and permits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "runtime/async.h"

namespace runtime {
namespace {

using namespace std::chrono_literals;

// Waits without a time limit, so a condition that never comes true hangs the test. The tests use
// it to be sure that a spawned task has reached its wait before they go on.
template <typename Pred>
void spin_until(Pred pred) {
  while (!pred()) std::this_thread::yield();
}

// Shows that a coroutine's locals were destroyed, by setting a flag that outlives the coroutine.
struct Sentinel {
  std::atomic<bool>* dropped;
  ~Sentinel() { dropped->store(true); }
};

// Queues the continuation on the coroutine's own executor, which gives other tasks a chance to run
// before it resumes.
Awaitable<void> yield_now() {
  co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
}

// Throws at the first task that was aborted or crashed; block_on then rethrows that in the test.
Awaitable<void> join_all(std::vector<JoinHandle<void>> handles) {
  for (auto& handle : handles) {
    auto result = co_await handle.join();
    if (!std::holds_alternative<Returned<void>>(result)) throw std::runtime_error("a task did not return");
  }
}

template <typename T>
Awaitable<JoinResult<T>> join_one(JoinHandle<T> handle) {
  co_return co_await handle.join();
}

Awaitable<void> record_turn(AsyncMutex<std::vector<int>>* mutex, int turn) {
  auto guard = co_await mutex->lock();
  guard->push_back(turn);
}

TEST(AsyncMutexTest, WaitersGetTheLockInTheOrderTheyAskedForIt) {
  Runtime rt({.workers = 4});
  AsyncMutex<std::vector<int>> mutex;
  std::vector<JoinHandle<void>> handles;
  {
    // Held during the whole loop so that each task has to queue. Leaving the block releases it and
    // starts the chain of hand-overs.
    auto held = mutex.try_lock();
    ASSERT_TRUE(held);
    for (int turn = 0; turn < 16; ++turn) {
      handles.push_back(spawn(rt, record_turn(&mutex, turn)));
      // Each task must be queued before the next one is spawned, or the four workers could queue
      // them in another order. Turn 0 waits for a count of 1, turn 15 for 16.
      spin_until([&] { return mutex.waiting() == static_cast<std::size_t>(turn) + 1; });
    }
  }
  block_on(rt, join_all(std::move(handles)));
  auto guard = mutex.try_lock();
  ASSERT_TRUE(guard);
  std::vector<int> expected(16);
  for (int i = 0; i < 16; ++i) expected[i] = i;
  // The first star opens the optional, the second reaches the guarded vector.
  EXPECT_EQ(**guard, expected);
}

// Only inside is atomic. The other two fields rely on the mutex, so value adds up only if the lock
// really excludes.
struct Counter {
  std::atomic<int> inside{0};
  bool overlapped = false;
  long value = 0;
};

Awaitable<void> hammer(AsyncMutex<Counter>* mutex, int rounds) {
  for (int i = 0; i < rounds; ++i) {
    auto guard = co_await mutex->lock();
    if (guard->inside.fetch_add(1) != 0) guard->overlapped = true;
    // Reading and writing are split around the yield to expose a lost update: two tasks that both
    // read 10 would both write 11, and one increment would be missing from the final 9600.
    long seen = guard->value;
    if (i % 4 == 0) co_await yield_now();  // let others run while we hold the lock
    guard->value = seen + 1;
    guard->inside.fetch_sub(1);
  }
}

TEST(AsyncMutexTest, ExcludesUnderEightWorkers) {
  Runtime rt({.workers = 8});
  AsyncMutex<Counter> mutex;
  std::vector<JoinHandle<void>> handles;
  for (int i = 0; i < 32; ++i) handles.push_back(spawn(rt, hammer(&mutex, 300)));
  block_on(rt, join_all(std::move(handles)));
  auto guard = mutex.try_lock();
  ASSERT_TRUE(guard);
  EXPECT_FALSE((*guard)->overlapped);
  EXPECT_EQ((*guard)->value, 32 * 300);
}

Awaitable<void> lock_while_holding(AsyncMutex<int>* mutex, AsyncSemaphore* other, std::atomic<bool>* dropped) {
  // Declared first, so it is destroyed last, after the guard and the permit. Once dropped is set,
  // the permit has already been given back.
  Sentinel sentinel{dropped};
  auto permit = co_await other->acquire();
  auto guard = co_await mutex->lock();
  ++*guard;
}

TEST(AsyncMutexTest, AnAbortedLockWaitReleasesWhatTheTaskHeldAndLeavesTheLockAlone) {
  Runtime rt({.workers = 2});
  AsyncMutex<int> mutex(0);
  AsyncSemaphore other(1);
  std::atomic<bool> dropped{false};
  auto held = mutex.try_lock();
  auto handle = spawn(rt, lock_while_holding(&mutex, &other, &dropped));
  // One waiter means that the task already has its permit and is queued for the lock, so the abort
  // hits exactly that wait.
  spin_until([&] { return mutex.waiting() == 1; });
  handle.abort();
  EXPECT_TRUE(std::holds_alternative<Aborted>(block_on(rt, join_one(std::move(handle)))));
  EXPECT_TRUE(dropped.load());
  EXPECT_EQ(other.available(), 1u);
  EXPECT_EQ(mutex.waiting(), 0u);
  held.reset();
  auto again = mutex.try_lock();
  ASSERT_TRUE(again);  // the cancelled waiter did not take the lock with it
  // Still 0, because the abort unwound the task before its increment.
  EXPECT_EQ(**again, 0);
}

Awaitable<void> lock_and_bump(AsyncMutex<int>* mutex) {
  auto guard = co_await mutex->lock();
  ++*guard;
  // Yields with the lock held so that other tasks queue up and the release becomes a hand-over.
  co_await yield_now();
}

// Aborts race with hand-overs: whichever wins, no lock may be lost or left held.
TEST(AsyncMutexTest, AbortsCrossingHandOversNeverLoseTheLock) {
  Runtime rt({.workers = 8});
  AsyncMutex<int> mutex(0);
  for (int round = 0; round < 20; ++round) {
    std::vector<JoinHandle<void>> handles;
    for (int i = 0; i < 16; ++i) handles.push_back(spawn(rt, lock_and_bump(&mutex)));
    // Aborts 8 of the 16 tasks. Depending on timing, one may be hit before it starts, while it
    // waits, while it holds the lock, or after it has returned, so only a crash counts as a
    // failure.
    for (int i = 0; i < 16; i += 2) handles[i].abort();
    for (auto& handle : handles) {
      auto result = block_on(rt, join_one(std::move(handle)));
      EXPECT_FALSE(std::holds_alternative<Crashed>(result));
    }
    EXPECT_EQ(mutex.waiting(), 0u);
    // A lock handed to a waiter that was already cancelled would still be held here, after all
    // tasks have ended.
    EXPECT_TRUE(mutex.try_lock().has_value());
  }
}

Awaitable<void> hold_permit(AsyncSemaphore* semaphore, std::atomic<int>* holders, std::atomic<int>* most) {
  auto permit = co_await semaphore->acquire();
  int now = holders->fetch_add(1) + 1;
  int seen = most->load();
  // Raises the maximum unless a higher one is stored. A failed exchange reloads seen: if now is 2
  // and another task has stored 3, the loop ends and 3 stays.
  while (now > seen && !most->compare_exchange_weak(seen, now)) {}
  co_await sleep(1ms);
  // Lowered before the permit goes back at the end of the scope. The other way round, a new holder
  // could be counted too early and 4 be seen with 3 permits.
  holders->fetch_sub(1);
}

TEST(AsyncSemaphoreTest, NeverHandsOutMorePermitsThanItHas) {
  Runtime rt({.workers = 8});
  AsyncSemaphore semaphore(3);
  std::atomic<int> holders{0}, most{0};
  std::vector<JoinHandle<void>> handles;
  for (int i = 0; i < 24; ++i) handles.push_back(spawn(rt, hold_permit(&semaphore, &holders, &most)));
  block_on(rt, join_all(std::move(handles)));
  EXPECT_LE(most.load(), 3);
  EXPECT_GE(most.load(), 1);
  EXPECT_EQ(semaphore.available(), 3u);
}

TEST(AsyncSemaphoreTest, TryAcquireAndPermitRelease) {
  AsyncSemaphore semaphore(2);
  auto first = semaphore.try_acquire();
  auto second = semaphore.try_acquire();
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(semaphore.try_acquire());
  EXPECT_EQ(semaphore.available(), 0u);
  first->release();
  EXPECT_FALSE(first->held());
  EXPECT_EQ(semaphore.available(), 1u);
  auto moved = std::move(*second);
  second.reset();  // a moved-from permit gives nothing back
  EXPECT_EQ(semaphore.available(), 1u);
  // The permit in moved is still out, so 1 + 2 gives 3 free ones. The starting count of 2 is no
  // upper limit.
  semaphore.add_permits(2);
  EXPECT_EQ(semaphore.available(), 3u);
}

Awaitable<void> acquire_once(AsyncSemaphore* semaphore) { auto permit = co_await semaphore->acquire(); }

TEST(AsyncSemaphoreTest, AnAbortedWaitTakesNoPermitAndTheNextWaiterIsServed) {
  Runtime rt({.workers = 2});
  AsyncSemaphore semaphore(1);
  auto held = semaphore.try_acquire();
  auto aborted = spawn(rt, acquire_once(&semaphore));
  spin_until([&] { return semaphore.waiting() == 1; });
  auto served = spawn(rt, acquire_once(&semaphore));
  // Waiting for each count in turn fixes the queue: the task to be aborted stands ahead of the one
  // to be served.
  spin_until([&] { return semaphore.waiting() == 2; });
  aborted.abort();
  EXPECT_TRUE(std::holds_alternative<Aborted>(block_on(rt, join_one(std::move(aborted)))));
  // The release must reach the second waiter. If the permit went to the aborted one, the join
  // below would never end.
  held.reset();
  EXPECT_TRUE(std::holds_alternative<Returned<void>>(block_on(rt, join_one(std::move(served)))));
  EXPECT_EQ(semaphore.available(), 1u);
}

}  // namespace
}  // namespace runtime

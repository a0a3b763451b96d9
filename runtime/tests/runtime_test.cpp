// The runtime itself: workers and pool, spawning, joining, aborting, timers, blocking work.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "runtime/async.h"

namespace runtime {
namespace {

using namespace std::chrono_literals;

// The zeroed buffer holds 15 characters and the terminator, the longest thread name Linux allows;
// if the call fails before writing, the result is an empty string.
std::string thread_name() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

// Has no timeout: a predicate that never turns true hangs the test.
template <typename Pred>
void spin_until(Pred pred) {
  while (!pred()) std::this_thread::yield();
}

// Sets a flag when destroyed: shows that an aborted coroutine unwound.
struct Sentinel {
  // Not owned: the flag must still exist when the coroutine frame holding the sentinel is
  // destroyed.
  std::atomic<bool>* dropped;
  ~Sentinel() { dropped->store(true); }
};

Awaitable<std::string> worker_name() { co_return thread_name(); }

// The name is read inside the job, so it is that of the thread running the job, not of the worker
// that resumes this coroutine.
Awaitable<std::string> blocking_name() {
  co_return co_await blocking([] { return thread_name(); });
}

TEST(RuntimeTest, WorkersAndBlockingThreadsCarryTheirNames) {
  Runtime rt({.workers = 2, .blocking_threads = 2});
  EXPECT_EQ(rt.worker_count(), 2u);
  EXPECT_EQ(rt.blocking_thread_count(), 2u);
  EXPECT_TRUE(block_on(rt, worker_name()).starts_with("rt-worker-"));
  EXPECT_TRUE(block_on(rt, blocking_name()).starts_with("rt-blocking-"));
  // The test thread belongs to no runtime, even while rt is alive on this stack.
  EXPECT_EQ(Runtime::current(), nullptr);
}

Awaitable<int> answer(int value) { co_return value; }
Awaitable<int> crash() {
  co_await sleep(0ms);
  throw std::runtime_error("boom");
}

TEST(RuntimeTest, BlockOnAnswersTheValueAndRethrowsACrash) {
  Runtime rt({.workers = 2});
  EXPECT_EQ(block_on(rt, answer(42)), 42);
  EXPECT_THROW(block_on(rt, crash()), std::runtime_error);
}

// The inner call throws on the worker; the exception escapes this coroutine and the outer block_on
// rethrows it on the test thread, where the test can catch it.
Awaitable<void> call_block_on(Runtime* rt) {
  block_on(*rt, answer(1));
  co_return;
}

TEST(RuntimeTest, BlockOnRefusesToRunOnAWorker) {
  Runtime rt({.workers = 2});
  EXPECT_THROW(block_on(rt, call_block_on(&rt)), std::logic_error);
}

// Lets the test thread get at a join result through block_on. The handle is taken by value, so it
// lives in the coroutine frame for the whole wait.
Awaitable<JoinResult<int>> join_int(JoinHandle<int> handle) { co_return co_await handle.join(); }

TEST(RuntimeTest, JoinTellsHowATaskEnded) {
  Runtime rt({.workers = 2});
  auto returned = block_on(rt, join_int(spawn(rt, answer(7))));
  ASSERT_TRUE(std::holds_alternative<Returned<int>>(returned));
  EXPECT_EQ(std::get<Returned<int>>(returned).value, 7);

  // A joined crash arrives as a value holding the exception's text, so this block_on does not
  // throw, unlike one given crash() directly.
  auto crashed = block_on(rt, join_int(spawn(rt, crash())));
  ASSERT_TRUE(std::holds_alternative<Crashed>(crashed));
  EXPECT_EQ(std::get<Crashed>(crashed).what, "boom");
}

Awaitable<int> sleep_forever(std::atomic<bool>* started, std::atomic<bool>* dropped) {
  // Built before started is set: once the test sees started, unwinding this frame is bound to set
  // dropped.
  Sentinel sentinel{dropped};
  started->store(true);
  co_await sleep(24h);
  co_return 1;
}

TEST(RuntimeTest, AbortEndsASleepAndUnwindsTheTask) {
  Runtime rt({.workers = 2});
  std::atomic<bool> started{false}, dropped{false};
  auto handle = spawn(rt, sleep_forever(&started, &dropped));
  // Without this wait the abort could come before the body begins; no sentinel would exist then
  // and dropped would stay false.
  spin_until([&] { return started.load(); });
  handle.abort();
  auto result = block_on(rt, join_int(handle));
  EXPECT_TRUE(std::holds_alternative<Aborted>(result));
  // Read only after the join has answered, so this also checks that the coroutine unwinds before
  // its end is reported.
  EXPECT_TRUE(dropped.load());
  EXPECT_TRUE(handle.is_finished());
  handle.abort();  // after the end: nothing happens
}

TEST(RuntimeTest, AbortBeforeTheTaskRunsStillAborts) {
  Runtime rt({.workers = 1});
  std::atomic<bool> started{false}, dropped{false};
  std::promise<void> gate;
  // Keep the only worker busy so the task cannot start before the abort.
  boost::asio::post(rt.io_context(), [f = gate.get_future().share()] { f.wait(); });
  // The worker is blocked on the gate, so this only queues the task; the abort below reaches it
  // before its first line has run.
  auto handle = spawn(rt, sleep_forever(&started, &dropped));
  handle.abort_handle().abort();
  // Frees the worker. It must come before block_on, which needs that same worker to make progress.
  gate.set_value();
  EXPECT_TRUE(std::holds_alternative<Aborted>(block_on(rt, join_int(handle))));
}

Awaitable<int> busy_then_answer(std::atomic<bool>* started, std::atomic<bool>* release) {
  started->store(true);
  // Never awaits while busy: an abort can only take effect at its next await.
  while (!release->load()) std::this_thread::yield();
  co_return 5;
}

TEST(RuntimeTest, ATaskThatNeverAwaitsAgainKeepsItsOutcome) {
  Runtime rt({.workers = 2});
  std::atomic<bool> started{false}, release{false};
  auto handle = spawn(rt, busy_then_answer(&started, &release));
  spin_until([&] { return started.load(); });
  // The abort is requested while the loop still spins and release follows, so the request is
  // already pending when the coroutine returns 5. With no await left to notice it, the outcome is
  // Returned, not Aborted.
  handle.abort();
  release.store(true);
  auto result = block_on(rt, join_int(handle));
  ASSERT_TRUE(std::holds_alternative<Returned<int>>(result));
  EXPECT_EQ(std::get<Returned<int>>(result).value, 5);
}

Awaitable<void> detached_crash() {
  co_await sleep(0ms);
  throw std::runtime_error("ignored");
}
Awaitable<void> set_after_sleep(std::promise<void>* done) {
  co_await sleep(1ms);
  done->set_value();
}

TEST(RuntimeTest, DetachedTasksRunAndACrashDoesNotStopTheRuntime) {
  Runtime rt({.workers = 2});
  spawn_detached(rt, detached_crash());
  std::promise<void> done;
  spawn_detached(rt, set_after_sleep(&done));
  // A detached task has no handle to join, so the promise signals its end. The call after it shows
  // that the workers still take new tasks.
  done.get_future().wait();
  EXPECT_EQ(block_on(rt, answer(3)), 3);
}

Awaitable<int> blocking_with_throw() {
  // The explicit return type is needed: a lambda that only throws would be deduced as returning
  // void, which cannot supply the int.
  co_return co_await blocking([]() -> int { throw std::runtime_error("job failed"); });
}

TEST(RuntimeTest, BlockingAnswersTheJobsResultOrRethrowsItsException) {
  Runtime rt({.workers = 2, .blocking_threads = 2});
  // x is a parameter, so it is copied into the coroutine frame, and the job captures its own copy:
  // 21 * 2 = 42.
  EXPECT_EQ(block_on(rt, [](int x) -> Awaitable<int> { co_return co_await blocking([x] { return x * 2; }); }(21)), 42);
  EXPECT_THROW(block_on(rt, blocking_with_throw()), std::runtime_error);
}

// The job waits for a value that only a coroutine on the one worker can produce: if the job ran
// on the worker, this would never end.
Awaitable<int> blocking_waits_for_worker(Runtime* rt) {
  // Shared with the producer, because the future can become ready, and this coroutine end, while
  // set_value is still finishing on the worker.
  auto promise = std::make_shared<std::promise<int>>();
  auto future = promise->get_future();
  // Captures nothing: a coroutine lambda's captures stay in the closure object, which may be gone
  // when the detached coroutine resumes, while parameters live in its frame.
  auto producer = [](std::shared_ptr<std::promise<int>> p) -> Awaitable<void> {
    co_await sleep(1ms);
    p->set_value(9);
  };
  spawn_detached(*rt, producer(promise));
  // Capturing by reference works because the future is in this frame, which stays suspended while
  // the job runs.
  co_return co_await blocking([&future] { return future.get(); });
}

TEST(RuntimeTest, BlockingWorkDoesNotHoldAWorker) {
  Runtime rt({.workers = 1, .blocking_threads = 1});
  EXPECT_EQ(block_on(rt, blocking_waits_for_worker(&rt)), 9);
}

Awaitable<int> blocking_until_stopped(std::atomic<bool>* started, std::atomic<bool>* saw_stop,
                                      std::atomic<bool>* dropped) {
  Sentinel sentinel{dropped};
  // The job leaves its loop only on a stop request, so the abort has to reach the token for this
  // test to end. The 1 it returns is not the task's outcome, which is Aborted.
  co_return co_await blocking([started, saw_stop](std::stop_token stop) {
    started->store(true);
    while (!stop.stop_requested()) std::this_thread::yield();
    saw_stop->store(true);
    return 1;
  });
}

TEST(RuntimeTest, AbortStopsABlockingJobAndEndsTheAwaitAsAborted) {
  Runtime rt({.workers = 2, .blocking_threads = 1});
  std::atomic<bool> started{false}, saw_stop{false}, dropped{false};
  auto handle = spawn(rt, blocking_until_stopped(&started, &saw_stop, &dropped));
  spin_until([&] { return started.load(); });
  handle.abort();
  EXPECT_TRUE(std::holds_alternative<Aborted>(block_on(rt, join_int(handle))));
  // Checked after the join: the job must have seen the stop before the task is reported as ended.
  EXPECT_TRUE(saw_stop.load());
  EXPECT_TRUE(dropped.load());
}

// Expects both tasks to return; for any other outcome std::get throws std::bad_variant_access,
// which block_on would rethrow in the test.
Awaitable<int> join_both(JoinHandle<int> a, JoinHandle<int> b) {
  auto ra = co_await a.join();
  auto rb = co_await b.join();
  co_return std::get<Returned<int>>(ra).value + std::get<Returned<int>>(rb).value;
}

Awaitable<int> sleep_then(std::chrono::milliseconds d, int value) {
  co_await sleep(d);
  co_return value;
}

TEST(RuntimeTest, SleepingTasksRunSideBySide) {
  Runtime rt({.workers = 1});
  // Both tasks are spawned before either is joined. The first sleeps 20 ms and the second 1 ms, so
  // the second has normally ended when its join is awaited, and joining still gives its value: 1 +
  // 2 = 3.
  EXPECT_EQ(block_on(rt, join_both(spawn(rt, sleep_then(20ms, 1)), spawn(rt, sleep_then(1ms, 2)))), 3);
}

}  // namespace
}  // namespace runtime

// The container, its task handles and the watcher's outcome rules.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <stdexcept>

#include "app/commands/task/tests/fixture.h"

namespace task {
namespace {

using namespace std::chrono_literals;
using app::commands::task::testing::CapturedRecord;
using TaskContainerTest = app::commands::task::testing::TaskFixture;

// Has no suspension point, so it is finished as soon as it is first run.
Job succeed() { co_return core::Result<void>{}; }
// `text` is taken by value because the coroutine reads it again after the sleep, when a caller's
// temporary would be gone.
Job fail_with(std::string text) {
  co_await runtime::sleep(1ms);
  co_return core::fail(std::move(text));
}
Job throw_out() {
  co_await runtime::sleep(1ms);
  throw std::runtime_error("unexpected");
}

// Sets its flag on destruction. As a local of a coroutine it shows that the job's frame was really
// torn down, not just reported as ended.
struct Sentinel {
  std::atomic<bool>* dropped;
  ~Sentinel() { dropped->store(true); }
};
Job sleep_forever(std::atomic<bool>* started, std::atomic<bool>* dropped) {
  // Built before `started` is set: whoever sees `started` knows that the sentinel exists and that
  // ending the job will set `dropped`.
  Sentinel sentinel{dropped};
  started->store(true);
  co_await runtime::sleep(24h);
  co_return core::Result<void>{};
}

TEST_F(TaskContainerTest, IdsCountUpFromZeroAndAnInstantJobDoesNotDisturbThem) {
  EXPECT_EQ(spawn(succeed()), 0);
  EXPECT_EQ(spawn(fail_with("x")), 1);
  EXPECT_EQ(spawn(succeed()), 2);
  // has_value() only says that the id is known and its task has ended; task 1 passes here although
  // its status is Failed.
  for (TaskId id = 0; id < 3; ++id) EXPECT_TRUE(wait(id).has_value());
}

TEST_F(TaskContainerTest, AJobThatReturnsAnErrorEndsFailedAndLogsIt) {
  TaskId id = spawn(fail_with("disk full"));
  EXPECT_EQ(wait(id), TaskStatus::Failed);
  EXPECT_EQ(error(id), app::commands::task::testing::text("disk full"));
  // Nothing waits between the final status and these checks, so the log record and the change must
  // be in place once that status can be read. Comparing whole vectors also rules out extra
  // entries.
  EXPECT_EQ(logs_.take(),
            (std::vector<CapturedRecord>{{logging::Level::Error, "task::cancellable_task", "Task failed: disk full"}}));
  EXPECT_EQ(changes(), (std::vector<TaskStatusChanged>{{id, TaskStatus::Failed}}));
}

// Unlike a returned error, a thrown exception leaves no error text and no log record, and its
// what() appears nowhere.
TEST_F(TaskContainerTest, AnExceptionEscapingTheJobEndsCancelledWithoutText) {
  TaskId id = spawn(throw_out());
  EXPECT_EQ(wait(id), TaskStatus::Cancelled);
  EXPECT_EQ(error(id), app::commands::task::testing::no_text());
  EXPECT_TRUE(logs_.take().empty());
  EXPECT_EQ(changes(), (std::vector<TaskStatusChanged>{{id, TaskStatus::Cancelled}}));
}

TEST_F(TaskContainerTest, CancellingARunningTaskAbortsItAndTheWatcherRecordsCancelled) {
  std::atomic<bool> started{false}, dropped{false};
  // The loop below waits for the body to run: a job cancelled before that would never build its
  // sentinel, and the check of `dropped` would fail.
  TaskId id = spawn(sleep_forever(&started, &dropped));
  while (!started.load()) std::this_thread::yield();
  EXPECT_EQ(cancel(id), TaskStatus::Cancelled);
  EXPECT_EQ(wait(id), TaskStatus::Cancelled);
  EXPECT_TRUE(dropped.load());  // the job unwound
  // A repeated cancel gives the same answer and, as the single entry in changes() shows, no second
  // report.
  EXPECT_EQ(cancel(id), TaskStatus::Cancelled);
  EXPECT_EQ(error(id), app::commands::task::testing::no_text());
  EXPECT_EQ(changes(), (std::vector<TaskStatusChanged>{{id, TaskStatus::Cancelled}}));
}

TEST_F(TaskContainerTest, CancellingAFinishedTaskAnswersItsStatusAndChangesNothing) {
  TaskId completed = spawn(succeed());
  TaskId failed = spawn(fail_with("bad"));
  // Both must have ended before the cancels below, since cancelling a running task would give
  // Cancelled; hence ASSERT, which stops the test here.
  ASSERT_EQ(wait(completed), TaskStatus::Completed);
  ASSERT_EQ(wait(failed), TaskStatus::Failed);
  EXPECT_EQ(cancel(completed), TaskStatus::Completed);
  EXPECT_EQ(cancel(failed), TaskStatus::Failed);
  EXPECT_EQ(status(completed), TaskStatus::Completed);
  EXPECT_EQ(status(failed), TaskStatus::Failed);
  EXPECT_EQ(error(completed), app::commands::task::testing::no_text());
  EXPECT_EQ(error(failed), app::commands::task::testing::text("bad"));
}

TEST_F(TaskContainerTest, GetFindsOnlyIdsThatWereHandedOut) {
  {
    // The inner scope releases the lock before spawn(), which waits for the same lock and would
    // otherwise never get it.
    auto guard = container_.try_lock();
    EXPECT_EQ((*guard)->get(0), nullptr);  // an empty container
  }
  TaskId id = spawn(succeed());
  ASSERT_EQ(wait(id), TaskStatus::Completed);
  auto guard = container_.try_lock();
  EXPECT_NE((*guard)->get(id), nullptr);  // still there after its end
  // The first id is 0, so id + 1 has not been handed out yet.
  EXPECT_EQ((*guard)->get(id + 1), nullptr);
  EXPECT_EQ((*guard)->get(-1), nullptr);
}

// Every task ends exactly once, with its final status, however it ends.
TEST_F(TaskContainerTest, TheCallbackRunsOncePerTaskAndNeverWithRunning) {
  // Of 40 tasks, those with i % 4 == 3 (3, 7, ... 39) sleep, which makes ten; i / 4 gives them the
  // slots 0 to 9.
  std::vector<std::atomic<bool>> started(10), dropped(10);
  std::map<TaskId, TaskStatus> expected;
  std::vector<TaskId> to_cancel;
  for (int i = 0; i < 40; ++i) {
    switch (i % 4) {
      case 0: expected[spawn(succeed())] = TaskStatus::Completed; break;
      case 1: expected[spawn(fail_with("f"))] = TaskStatus::Failed; break;
      case 2: expected[spawn(throw_out())] = TaskStatus::Cancelled; break;
      default: {  // 3
        TaskId id = spawn(sleep_forever(&started[i / 4], &dropped[i / 4]));
        expected[id] = TaskStatus::Cancelled;
        to_cancel.push_back(id);
        break;
      }
    }
  }
  // Some of these jobs may not have begun yet. They must end Cancelled all the same, so `started`
  // and `dropped` are not checked here.
  for (TaskId id : to_cancel) EXPECT_EQ(cancel(id), TaskStatus::Cancelled);
  // Waiting for every task first makes the list of changes complete before it is read.
  for (auto& [id, status] : expected) EXPECT_EQ(wait(id), status) << "task " << id;

  std::map<TaskId, TaskStatus> reported;
  for (const auto& change : changes()) {
    EXPECT_NE(change.status, TaskStatus::Running);
    // emplace refuses a key that is already there, which exposes a second report for the same
    // task.
    EXPECT_TRUE(reported.emplace(change.id, change.status).second) << "task " << change.id << " reported twice";
  }
  EXPECT_EQ(reported, expected);
}

TEST_F(TaskContainerTest, AContainerWithoutCallbackStillTracksItsTasks) {
  runtime::AsyncMutex<TaskContainer> quiet(rt_, nullptr);
  TaskId id = 0;
  {
    // Released before the wait below, which needs this container's lock to look at the task.
    auto guard = quiet.try_lock();
    id = (*guard)->spawn(fail_with("quiet"));
  }
  EXPECT_EQ(runtime::block_on(rt_, app::commands::task::wait_for_task_completion(quiet, id)), TaskStatus::Failed);
  // changes() belongs to the fixture's own container, so nothing from `quiet` may appear in it.
  EXPECT_TRUE(changes().empty());
}

}  // namespace
}  // namespace task

// The task commands over the application's container.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "app/commands/task/tests/fixture.h"

namespace app::commands::task {
namespace {

using namespace std::chrono_literals;
using ::task::Job;
using ::task::TaskId;
using ::task::TaskStatus;
using ::task::TaskStatusChanged;
using testing::CapturedRecord;
using TaskCommandsTest = testing::TaskFixture;

// Ends once the gate opens; records that it got there first.
Job wait_for_gate(runtime::WatchReceiver<bool> gate, std::atomic<bool>* ended) {
  // The value is read before each wait, so a gate opened before the job first runs is not missed.
  while (!gate.borrow_and_update()) {
    auto next = co_await gate.changed();
    // A failed wait for a change also leaves the loop; the job still sets the flag and ends in
    // success.
    if (!next) break;
  }
  ended->store(true);
  co_return core::Result<void>{};
}

// The job sets ended before it returns, so a Completed answer with the flag still false would mean
// the wait answered too early. Whether the spawned wait starts before or after the gate opens, the
// same must hold.
TEST_F(TaskCommandsTest, WaitAnswersOnlyAfterTheTaskHasEnded) {
  auto [open, gate] = runtime::watch_channel(false);
  std::atomic<bool> ended{false};
  TaskId id = spawn(wait_for_gate(gate, &ended));
  EXPECT_EQ(status(id), TaskStatus::Running);
  auto waiting = runtime::spawn(rt_, wait_for_task_completion(container_, id));
  open.send(true);
  // The handle is a parameter, not a capture, so it moves into the coroutine's own frame. std::get
  // throws if the join gave anything but a returned value, which fails the test.
  auto result = runtime::block_on(
      rt_, [](runtime::JoinHandle<core::Result<TaskStatus>> h) -> runtime::Awaitable<core::Result<TaskStatus>> {
        auto joined = co_await h.join();
        co_return std::get<runtime::Returned<core::Result<TaskStatus>>>(std::move(joined)).value;
      }(std::move(waiting)));
  EXPECT_EQ(result, TaskStatus::Completed);
  EXPECT_TRUE(ended.load());
  EXPECT_EQ(status(id), TaskStatus::Completed);
  EXPECT_EQ(error(id), testing::no_text());
}

TEST_F(TaskCommandsTest, ARunningTaskHasNoErrorText) {
  auto [open, gate] = runtime::watch_channel(false);
  std::atomic<bool> ended{false};
  TaskId id = spawn(wait_for_gate(gate, &ended));
  EXPECT_EQ(error(id), testing::no_text());
  // Besides checking the ending, this lets the job finish before ended, which it writes through a
  // pointer, goes out of scope.
  open.send(true);
  EXPECT_EQ(wait(id), TaskStatus::Completed);
}

// Every command answers the same text for an id no task has; all but the wait log it.
TEST_F(TaskCommandsTest, AnUnknownIdIsTaskNotFound) {
  // One record is expected after each logging command, so every take must hand over just what was
  // logged since the one before.
  const std::vector<CapturedRecord> logged{{logging::Level::Error, kLogTarget, "Task not found: 7"}};
  EXPECT_EQ(status(7), core::Result<TaskStatus>(core::fail("Task not found: 7")));
  EXPECT_EQ(logs_.take(), logged);
  EXPECT_EQ(cancel(7), core::Result<TaskStatus>(core::fail("Task not found: 7")));
  EXPECT_EQ(logs_.take(), logged);
  EXPECT_EQ(error(7), core::Result<std::optional<std::string>>(core::fail("Task not found: 7")));
  EXPECT_EQ(logs_.take(), logged);
  EXPECT_EQ(wait(7), core::Result<TaskStatus>(core::fail("Task not found: 7")));
  EXPECT_TRUE(logs_.take().empty());
  // A negative id is an ordinary unknown id, with its sign kept in the text.
  EXPECT_EQ(status(-3), core::Result<TaskStatus>(core::fail("Task not found: -3")));
}

// Sleeps far longer than a test runs, so cancelling is the only way it ends here.
Job sleep_long() {
  co_await runtime::sleep(24h);
  co_return core::Result<void>{};
}

TEST_F(TaskCommandsTest, ASecondCancelRightAfterTheFirstIsHarmless) {
  TaskId id = spawn(sleep_long());
  EXPECT_EQ(cancel(id), TaskStatus::Cancelled);
  EXPECT_EQ(cancel(id), TaskStatus::Cancelled);
  EXPECT_EQ(wait(id), TaskStatus::Cancelled);
  // Two cancels leave one recorded change, and the start as Running is not reported as a change
  // either.
  EXPECT_EQ(changes(), (std::vector<TaskStatusChanged>{{id, TaskStatus::Cancelled}}));
}

// The wait holds no lock while it sleeps: the container stays free for others meanwhile.
TEST_F(TaskCommandsTest, WaitingLeavesTheContainerFreeForOtherCommands) {
  auto [open, gate] = runtime::watch_channel(false);
  std::atomic<bool> ended{false};
  TaskId id = spawn(wait_for_gate(gate, &ended));
  auto waiting = runtime::spawn(rt_, wait_for_task_completion(container_, id));
  // The gate opens only further down, so a wait that kept the lock would leave this spawn blocked
  // and the test hanging.
  TaskId second = spawn(sleep_long());  // takes the container while the first wait is pending
  EXPECT_EQ(cancel(second), TaskStatus::Cancelled);
  open.send(true);
  EXPECT_EQ(wait(id), TaskStatus::Completed);
  EXPECT_EQ(wait(second), TaskStatus::Cancelled);
  // Joined so that the spawned wait is over before the fixture and its container are destroyed.
  runtime::block_on(rt_, [](runtime::JoinHandle<core::Result<TaskStatus>> h) -> runtime::Awaitable<void> {
    co_await h.join();
  }(std::move(waiting)));
}

}  // namespace
}  // namespace app::commands::task

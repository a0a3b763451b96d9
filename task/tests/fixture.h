/*
 * Lets a plain test body drive the asynchronous container: each synchronous helper runs one
 * coroutine to its end with block_on on a runtime of four workers. A query first looks up the
 * task's handle under the container's lock, lets that lock go, then asks the handle under its own
 * lock. Status changes come the other way, through a callback that appends to a list which the
 * test copies out under the same mutex.
 */
#pragma once
// A runtime and a container whose callback records every status change, read through the
// container's own interface: its handles' status, error and cancel.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/async.h"
#include "runtime/sleep.h"
#include "task/cancellable_task.h"
#include "testing/capture_logger.h"

namespace task::testing {

using testing_support::capture_logs;
using testing_support::CapturedRecord;
using testing_support::CaptureLogger;

using ContainerState = runtime::AsyncMutex<TaskContainer>;
using ErrorAnswer = core::Result<std::optional<std::string>>;
// An ErrorAnswer has three outcomes: a failed Result for an unknown id, nullopt for a known task
// without error text, and a string for one that has it.
inline ErrorAnswer no_text() { return ErrorAnswer(std::nullopt); }
inline ErrorAnswer text(std::string value) { return ErrorAnswer(std::optional<std::string>(std::move(value))); }

// The handle of `id`, looked up under the container's lock and used after it is released.
inline runtime::Awaitable<std::shared_ptr<TaskHandle>> handle_of(ContainerState& container, TaskId id) {
  // The guard ends with this coroutine, while the returned shared_ptr keeps the handle alive
  // without the container's lock.
  auto guard = co_await container.lock();
  co_return guard->get(id);
}
inline std::string missing(TaskId id) { return "no task " + std::to_string(id); }

inline runtime::Awaitable<core::Result<TaskStatus>> status_of(ContainerState& container, TaskId id) {
  auto handle = co_await handle_of(container, id);
  // A null handle becomes a failure, so asking for an unknown id 7 answers "no task 7" and nothing
  // is dereferenced.
  if (!handle) co_return core::fail(missing(id));
  auto guard = co_await handle->lock();
  co_return co_await guard->status();
}
// Polls until the task has ended, holding no lock between looks.
inline runtime::Awaitable<core::Result<TaskStatus>> wait_on(ContainerState& container, TaskId id) {
  for (;;) {
    core::Result<TaskStatus> status = co_await status_of(container, id);
    // A failed lookup ends the loop too; otherwise an unknown id would be polled forever.
    if (!status || *status != TaskStatus::Running) co_return status;
    co_await runtime::sleep(std::chrono::milliseconds(1));
  }
}

class TaskFixture : public ::testing::Test {
 protected:
  // capture_logs() also empties the logger, so records of an earlier test do not show up in this
  // one.
  TaskFixture() : logs_(capture_logs()) {}

  std::vector<TaskStatusChanged> changes() {
    // The copy is made under the lock, so the caller can walk it while tasks still report.
    std::lock_guard lock(changes_mutex_);
    return changes_;
  }

  // Spawns under the container's lock, as every caller must (a pending wait may hold it).
  static runtime::Awaitable<TaskId> spawn_locked(ContainerState* container, Job job) {
    auto guard = co_await container->lock();
    co_return guard->spawn(std::move(job));
  }
  TaskId spawn(Job job) { return runtime::block_on(rt_, spawn_locked(&container_, std::move(job))); }

  core::Result<TaskStatus> wait(TaskId id) { return runtime::block_on(rt_, wait_on(container_, id)); }
  core::Result<TaskStatus> status(TaskId id) { return runtime::block_on(rt_, status_of(container_, id)); }
  core::Result<TaskStatus> cancel(TaskId id) { return runtime::block_on(rt_, cancel_of(container_, id)); }
  ErrorAnswer error(TaskId id) { return runtime::block_on(rt_, error_of(container_, id)); }

  runtime::Runtime rt_{{.workers = 4}};
  CaptureLogger& logs_;
  std::mutex changes_mutex_;
  std::vector<TaskStatusChanged> changes_;
  // Declared after the runtime, the mutex and the list, so all three exist before the callback can
  // run and are destroyed only after the container.
  ContainerState container_{rt_, std::make_shared<const StatusCallback>([this](TaskId id, TaskStatus status) {
                              std::lock_guard lock(changes_mutex_);
                              changes_.push_back({id, status});
                            })};

 private:
  static runtime::Awaitable<core::Result<TaskStatus>> cancel_of(ContainerState& container, TaskId id) {
    auto handle = co_await handle_of(container, id);
    if (!handle) co_return core::fail(missing(id));
    // Declared after `handle`, so the lock is released before this reference to the handle is
    // dropped.
    auto guard = co_await handle->lock();
    co_return co_await guard->cancel();
  }
  static runtime::Awaitable<ErrorAnswer> error_of(ContainerState& container, TaskId id) {
    auto handle = co_await handle_of(container, id);
    if (!handle) co_return core::fail(missing(id));
    auto guard = co_await handle->lock();
    co_return co_await guard->error();
  }
};

}  // namespace task::testing

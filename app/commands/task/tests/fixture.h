/*
 * Lets plain synchronous tests call the asynchronous task commands: the helpers run one command
 * each on the fixture's runtime, block until it answers and return that answer. Status changes
 * come in through the container's callback and collect in a list behind a mutex, which tests read
 * as a copy.
 */
#pragma once
// A runtime and an application-style container whose callback records every status change.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "app/commands/task/bodies.h"
#include "runtime/async.h"
#include "task/cancellable_task.h"
#include "testing/capture_logger.h"

namespace app::commands::task::testing {

using testing_support::capture_logs;
using testing_support::CapturedRecord;
using testing_support::CaptureLogger;

using ErrorAnswer = core::Result<std::optional<std::string>>;
// A successful answer that holds no text, which differs from a failed one such as an unknown id.
inline ErrorAnswer no_text() { return ErrorAnswer(std::nullopt); }
inline ErrorAnswer text(std::string value) { return ErrorAnswer(std::optional<std::string>(std::move(value))); }

class TaskFixture : public ::testing::Test {
 protected:
  TaskFixture() : logs_(capture_logs()) {}

  std::vector<::task::TaskStatusChanged> changes() {
    std::lock_guard lock(changes_mutex_);
    return changes_;
  }

  // Spawns under the container's lock, as every caller must (a pending wait may hold it).
  static runtime::Awaitable<::task::TaskId> spawn_locked(::app::commands::task::ContainerState* container,
                                                         ::task::Job job) {
    // The guard lives in the coroutine's frame until the id has been produced, so the whole spawn
    // runs under the lock.
    auto guard = co_await container->lock();
    co_return guard->spawn(std::move(job));
  }
  ::task::TaskId spawn(::task::Job job) { return runtime::block_on(rt_, spawn_locked(&container_, std::move(job))); }

  // Blocks the test's thread until the task ends, so a gated job needs its gate opened first.
  core::Result<::task::TaskStatus> wait(::task::TaskId id) {
    return runtime::block_on(rt_, ::app::commands::task::wait_for_task_completion(container_, id));
  }
  core::Result<::task::TaskStatus> status(::task::TaskId id) {
    return runtime::block_on(rt_, ::app::commands::task::get_task_status(container_, id));
  }
  core::Result<::task::TaskStatus> cancel(::task::TaskId id) {
    return runtime::block_on(rt_, ::app::commands::task::cancel_task_request(container_, id));
  }
  core::Result<std::optional<std::string>> error(::task::TaskId id) {
    return runtime::block_on(rt_, ::app::commands::task::get_task_error(container_, id));
  }

  // Order matters: the container is built last, from rt_, and its callback uses the mutex and the
  // list. It is therefore destroyed first, while all of them still exist.
  runtime::Runtime rt_{{.workers = 4}};
  CaptureLogger& logs_;
  std::mutex changes_mutex_;
  std::vector<::task::TaskStatusChanged> changes_;
  ::app::commands::task::ContainerState container_{
      rt_, std::make_shared<const ::task::StatusCallback>([this](::task::TaskId id, ::task::TaskStatus status) {
        std::lock_guard lock(changes_mutex_);
        changes_.push_back({id, status});
      })};
};

}  // namespace app::commands::task::testing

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

namespace task::testing {

using testing_support::capture_logs;
using testing_support::CapturedRecord;
using testing_support::CaptureLogger;

using ErrorAnswer = core::Result<std::optional<std::string>>;
inline ErrorAnswer no_text() { return ErrorAnswer(std::nullopt); }
inline ErrorAnswer text(std::string value) { return ErrorAnswer(std::optional<std::string>(std::move(value))); }

class TaskFixture : public ::testing::Test {
 protected:
  TaskFixture() : logs_(capture_logs()) {}

  std::vector<TaskStatusChanged> changes() {
    std::lock_guard lock(changes_mutex_);
    return changes_;
  }

  // Spawns under the container's lock, as every caller must (a pending wait may hold it).
  static runtime::Awaitable<TaskId> spawn_locked(commands::ContainerState* container, Job job) {
    auto guard = co_await container->lock();
    co_return guard->spawn(std::move(job));
  }
  TaskId spawn(Job job) { return runtime::block_on(rt_, spawn_locked(&container_, std::move(job))); }

  core::Result<TaskStatus> wait(TaskId id) {
    return runtime::block_on(rt_, commands::wait_for_task_completion(container_, id));
  }
  core::Result<TaskStatus> status(TaskId id) {
    return runtime::block_on(rt_, commands::get_task_status(container_, id));
  }
  core::Result<TaskStatus> cancel(TaskId id) {
    return runtime::block_on(rt_, commands::cancel_task_request(container_, id));
  }
  core::Result<std::optional<std::string>> error(TaskId id) {
    return runtime::block_on(rt_, commands::get_task_error(container_, id));
  }

  runtime::Runtime rt_{{.workers = 4}};
  CaptureLogger& logs_;
  std::mutex changes_mutex_;
  std::vector<TaskStatusChanged> changes_;
  commands::ContainerState container_{rt_, std::make_shared<const StatusCallback>([this](TaskId id, TaskStatus status) {
                                        std::lock_guard lock(changes_mutex_);
                                        changes_.push_back({id, status});
                                      })};
};

}  // namespace task::testing

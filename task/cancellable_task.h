#pragma once
// The background task container: starts long jobs on the runtime, hands back an id at once and
// keeps, per id, the job's status, its failure text and the means to abort it.
//
// Lock order, everywhere: the container's mutex, then a task's handle mutex, then one of that
// task's cells (status or error). The watcher of a task takes only the two cells, status first.
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/result.h"
#include "runtime/abort_handle.h"
#include "runtime/async_mutex.h"
#include "runtime/runtime.h"
#include "task/definitions.h"

namespace task {

using TaskId = std::int64_t;
// A job ends with success or with an error text.
using Job = boost::asio::awaitable<core::Result<void>>;
// Called once per task with its final status, on a runtime worker, while the task's two cells
// are locked: it must not lock them itself.
using StatusCallback = std::function<void(TaskId, TaskStatus)>;
using StatusCell = runtime::AsyncMutex<TaskStatus>;
using ErrorCell = runtime::AsyncMutex<std::optional<std::string>>;

// The handle of one started job.
class CancellableTask {
 public:
  CancellableTask(TaskId id, std::shared_ptr<StatusCell> status, std::shared_ptr<ErrorCell> error,
                  runtime::AbortHandle abort_handle);

  TaskId id() const { return id_; }
  boost::asio::awaitable<TaskStatus> status() const;
  // The stored failure text; set only together with Failed.
  boost::asio::awaitable<std::optional<std::string>> error() const;
  // Running: requests the abort and answers Cancelled (the watcher records Cancelled once the
  // abort has taken effect; a job that ends first keeps its own outcome). Otherwise answers the
  // status and does nothing.
  boost::asio::awaitable<TaskStatus> cancel() const;
  // The means to abort the job without awaiting anything (from a destructor, say).
  const runtime::AbortHandle& abort_handle() const { return abort_handle_; }

 private:
  TaskId id_;
  std::shared_ptr<StatusCell> status_;
  std::shared_ptr<ErrorCell> error_;
  runtime::AbortHandle abort_handle_;
};

using TaskHandle = runtime::AsyncMutex<CancellableTask>;

class TaskContainer {
 public:
  // A null callback calls nothing when tasks end.
  TaskContainer(runtime::Runtime& runtime, std::shared_ptr<const StatusCallback> on_status_changed);
  TaskContainer(const TaskContainer&) = delete;
  TaskContainer& operator=(const TaskContainer&) = delete;

  // Starts the job and its watcher and answers the id at once, never waiting for the job. Called
  // with the container's mutex held. A job that ends at once may have its callback called before
  // this returns.
  TaskId spawn(Job job);
  // The task's handle, or null when no task has that id. Entries are never removed.
  std::shared_ptr<TaskHandle> get(TaskId id) const;

 private:
  runtime::Runtime& runtime_;
  std::unordered_map<TaskId, std::shared_ptr<TaskHandle>> tasks_;
  std::shared_ptr<const StatusCallback> on_status_changed_;
  std::atomic<TaskId> next_id_{0};
};

}  // namespace task

/*
 * Runs each job as a runtime task paired with a detached watcher, which joins the job, writes its
 * outcome into two shared cells and calls the status callback. The handle kept in the container
 * shares those cells, so its reads see what the watcher wrote. Cancelling only requests an abort;
 * the final status still comes from the watcher.
 */
#include "task/cancellable_task.h"

#include <utility>
#include <variant>

#include "logging/log.h"
#include "logging/url_text.h"
#include "runtime/spawn.h"

namespace task {
namespace {

constexpr const char* kTarget = "task::cancellable_task";

using JobHandle = runtime::JoinHandle<core::Result<void>>;

// Waits for the job's end, records its final status (and failure text) and reports it. Holds
// only the two cells, status first, so it cannot deadlock against the task commands.
boost::asio::awaitable<void> watch_task(JobHandle job, std::shared_ptr<StatusCell> status,
                                        std::shared_ptr<ErrorCell> error,
                                        std::shared_ptr<const StatusCallback> on_status_changed, TaskId id) {
  // Joined before either cell is locked, so the status stays readable as Running while the job
  // works.
  auto ended = co_await job.join();
  auto status_guard = co_await status->lock();
  auto error_guard = co_await error->lock();

  // An abort and an escaped exception both end as Cancelled, with nothing logged.
  TaskStatus final_status = TaskStatus::Cancelled;
  if (auto* returned = std::get_if<runtime::Returned<core::Result<void>>>(&ended)) {
    if (returned->value) {
      final_status = TaskStatus::Completed;
    } else {
      // Logged before the text is moved out. The cell keeps the original text, not the form
      // url_text gives the log.
      logging::error(kTarget, "Task failed: {}", logging::url_text(returned->value.error()));
      *error_guard = std::move(returned->value.error());
      final_status = TaskStatus::Failed;
    }
  }
  *status_guard = final_status;
  // Both the pointer and the function may be empty, and calling an empty std::function throws. The
  // cells are still locked, so no reader sees the final status before the callback returns.
  if (on_status_changed && *on_status_changed) (*on_status_changed)(id, final_status);

  error_guard.unlock();
  status_guard.unlock();
}

}  // namespace

CancellableTask::CancellableTask(TaskId id, std::shared_ptr<StatusCell> status, std::shared_ptr<ErrorCell> error,
                                 runtime::AbortHandle abort_handle)
    : id_(id), status_(std::move(status)), error_(std::move(error)), abort_handle_(std::move(abort_handle)) {}

boost::asio::awaitable<TaskStatus> CancellableTask::status() const {
  auto guard = co_await status_->lock();
  co_return *guard;
}

boost::asio::awaitable<std::optional<std::string>> CancellableTask::error() const {
  auto guard = co_await error_->lock();
  co_return *guard;
}

boost::asio::awaitable<TaskStatus> CancellableTask::cancel() const {
  TaskStatus current = co_await status();
  if (current != TaskStatus::Running) co_return current;
  // The status lock is already released, so the job may end first: the caller then gets Cancelled
  // although the watcher records, say, Completed.
  abort_handle_.abort();
  co_return TaskStatus::Cancelled;
}

TaskContainer::TaskContainer(runtime::Runtime& runtime, std::shared_ptr<const StatusCallback> on_status_changed)
    : runtime_(runtime), on_status_changed_(std::move(on_status_changed)) {}

TaskId TaskContainer::spawn(Job job) {
  // Ids count up from 0; relaxed order is enough because only their uniqueness matters.
  const TaskId id = next_id_.fetch_add(1, std::memory_order_relaxed);
  auto callback = on_status_changed_;

  JobHandle handle = runtime::spawn(runtime_, std::move(job));
  // Taken now because the join handle is moved into the watcher below.
  runtime::AbortHandle abort_handle = handle.abort_handle();

  auto status = std::make_shared<StatusCell>(TaskStatus::Running);
  auto error = std::make_shared<ErrorCell>();

  // Nothing waits for the watcher.
  runtime::spawn_detached(runtime_, watch_task(std::move(handle), status, error, std::move(callback), id));

  // The watcher is already running and has its own shares of the cells, so it does not depend on
  // this entry.
  tasks_.insert_or_assign(
      id, std::make_shared<TaskHandle>(id, std::move(status), std::move(error), std::move(abort_handle)));
  return id;
}

std::shared_ptr<TaskHandle> TaskContainer::get(TaskId id) const {
  auto it = tasks_.find(id);
  return it == tasks_.end() ? nullptr : it->second;
}

}  // namespace task

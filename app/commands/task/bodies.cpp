/*
 * Reads, awaits, cancels and explains background tasks by id. Each lookup locks the container,
 * finds the handle, locks the task and then awaits one call on it; the guards are locals, so both
 * stay held until that call answers. Keeping one order in all the bodies stops two requests from
 * each holding the lock the other needs. An unknown id becomes a "Task not found" error, logged by
 * all but the wait.
 */
#include "app/commands/task/bodies.h"

#include <fmt/format.h>

#include <chrono>

#include "logging/log.h"
#include "runtime/sleep.h"

namespace app::commands::task {
namespace {

// An ended task may be noticed about this much later.
constexpr std::chrono::milliseconds kPollInterval{100};

std::string not_found(::task::TaskId id) { return fmt::format("Task not found: {}", id); }

// Container, then the task's handle, then one cell: the order used everywhere.
boost::asio::awaitable<core::Result<::task::TaskStatus>> read_status(ContainerState& container, ::task::TaskId id,
                                                                     bool log_missing) {
  auto container_guard = co_await container.lock();
  auto handle = container_guard->get(id);
  if (!handle) {
    std::string message = not_found(id);
    if (log_missing) logging::error(kLogTarget, "{}", message);
    co_return core::fail(std::move(message));
  }
  // Declared after handle, so it is destroyed and unlocks before the handle goes.
  auto task_guard = co_await handle->lock();
  ::task::TaskStatus status = co_await task_guard->status();
  co_return status;
}

}  // namespace

boost::asio::awaitable<core::Result<::task::TaskStatus>> get_task_status(ContainerState& container, ::task::TaskId id) {
  core::Result<::task::TaskStatus> status = co_await read_status(container, id, true);
  co_return status;
}

boost::asio::awaitable<core::Result<::task::TaskStatus>> wait_for_task_completion(ContainerState& container,
                                                                                  ::task::TaskId id) {
  for (;;) {
    // Each pass looks the task up again and releases every lock before sleeping.
    core::Result<::task::TaskStatus> status = co_await read_status(container, id, false);
    // A failed lookup also ends the wait: a task removed from the container between two passes
    // gives "Task not found".
    if (!status || *status != ::task::TaskStatus::Running) co_return status;
    co_await runtime::sleep(kPollInterval);
  }
}

boost::asio::awaitable<core::Result<::task::TaskStatus>> cancel_task_request(ContainerState& container,
                                                                             ::task::TaskId id) {
  // Held until cancel() answers, so other requests on the container wait that long.
  auto container_guard = co_await container.lock();
  auto handle = container_guard->get(id);
  if (!handle) {
    std::string message = not_found(id);
    logging::error(kLogTarget, "{}", message);
    co_return core::fail(std::move(message));
  }
  auto task_guard = co_await handle->lock();
  ::task::TaskStatus answer = co_await task_guard->cancel();
  co_return answer;
}

boost::asio::awaitable<core::Result<std::optional<std::string>>> get_task_error(ContainerState& container,
                                                                                ::task::TaskId id) {
  auto container_guard = co_await container.lock();
  auto handle = container_guard->get(id);
  if (!handle) {
    std::string message = not_found(id);
    logging::error(kLogTarget, "{}", message);
    co_return core::fail(std::move(message));
  }
  auto task_guard = co_await handle->lock();
  std::optional<std::string> error = co_await task_guard->error();
  // A nullopt here is a success meaning no failure text; an unknown id has already returned an
  // error above.
  co_return error;
}

}  // namespace app::commands::task

#pragma once
// The bodies of the four task commands, over the application's container: read a task's status,
// wait for its end, request its cancellation, read its failure text.
#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

#include "core/result.h"
#include "runtime/async_mutex.h"
#include "task/cancellable_task.h"
#include "task/definitions.h"

namespace app::commands::task {

// The commands' log target.
inline constexpr const char* kLogTarget = "quorvel_client_lib::commands::task::common";

using ContainerState = runtime::AsyncMutex<::task::TaskContainer>;

boost::asio::awaitable<core::Result<::task::TaskStatus>> get_task_status(ContainerState& container, ::task::TaskId id);
// Polls every 100 ms, holding no lock while it sleeps; answers only once the task has ended.
// An unknown id is not logged.
boost::asio::awaitable<core::Result<::task::TaskStatus>> wait_for_task_completion(ContainerState& container,
                                                                                  ::task::TaskId id);
boost::asio::awaitable<core::Result<::task::TaskStatus>> cancel_task_request(ContainerState& container,
                                                                             ::task::TaskId id);
// The failure text, or nullopt when the task has none (not ended, or not Failed).
boost::asio::awaitable<core::Result<std::optional<std::string>>> get_task_error(ContainerState& container,
                                                                                ::task::TaskId id);

}  // namespace app::commands::task

/*
 * Answers the update commands from a shared handler: each body takes the handler's lock, refuses
 * while it is not initialized, and otherwise reads or changes it. The download is the exception in
 * that its work becomes a task in the container, and the caller gets only the task's id.
 */
#include "app/commands/update/common.h"

#include <string>

#include "app/updater/update_handler.h"
#include "logging/log.h"
#include "runtime/async_mutex.h"
#include "task/cancellable_task.h"

namespace app::commands::update {
namespace {

using ContainerState = runtime::AsyncMutex<::task::TaskContainer>;

constexpr std::string_view kLogTarget = "quorvel_client_lib::commands::update::common";
constexpr std::string_view kNotInitialized = "Update handler is not initialized yet.";

// Logs the text and returns the same text, so the log and the caller's answer agree.
std::unexpected<std::string> refuse(std::string_view text) {
  logging::error(kLogTarget, "{}", text);
  return std::unexpected(std::string(text));
}

}  // namespace

boost::asio::awaitable<core::Result<bool>> check_for_update_body(UpdateHandlerState& state) {
  auto handler = co_await state.lock();
  if (!handler->initialized) co_return core::Result<bool>(refuse(kNotInitialized));
  // Turns false once the notice is silenced, though the update can still be downloaded.
  co_return handler->should_notify();
}

boost::asio::awaitable<core::Result<model::update_state::UpdateState>> get_update_state_body(
    UpdateHandlerState& state) {
  using Out = core::Result<model::update_state::UpdateState>;
  auto handler = co_await state.lock();
  if (!handler->initialized) co_return Out(refuse(kNotInitialized));
  model::update_state::UpdateState out{.available = handler->available, .can_verify = handler->can_verify()};
  // Set whenever an update is known, even if available is false, as when no key can verify it;
  // otherwise the version stays empty.
  if (handler->update) out.version = handler->update->version;
  co_return out;
}

boost::asio::awaitable<core::Result<::task::TaskId>> download_update_body(const AppHandle& app,
                                                                          UpdateHandlerState& state,
                                                                          ContainerState& container) {
  using Out = core::Result<::task::TaskId>;
  {
    auto handler = co_await state.lock();
    // Both refusals come before anything is spawned, so they leave no task behind.
    if (!handler->initialized) co_return Out(refuse(kNotInitialized));
    if (!handler->available) co_return Out(refuse("No update available."));
  }
  // The job keeps its own reference; the handler is released before the container is locked.
  std::shared_ptr<UpdateHandlerState> shared = app->state().get<UpdateHandlerState>();
  auto tasks = co_await container.lock();
  // Returns as soon as the job is spawned; a failed transfer or signature shows up in the task's
  // status and error text.
  co_return tasks->spawn(updater::update_handler::download(std::move(shared)));
}

boost::asio::awaitable<core::Result<void>> install_update_body(UpdateHandlerState& state) {
  using Out = core::Result<void>;
  auto handler = co_await state.lock();
  if (!handler->initialized) co_return Out(refuse(kNotInitialized));
  // The lock is held throughout the install, so other update commands wait. On success the program
  // is replaced, so the caller may never see the answer.
  core::Result<void> installed = co_await handler->install();
  if (!installed) co_return Out(refuse(installed.error()));
  co_return Out{};
}

boost::asio::awaitable<core::Result<bool>> do_not_notify_update_body(UpdateHandlerState& state) {
  auto handler = co_await state.lock();
  if (!handler->initialized) co_return core::Result<bool>(refuse(kNotInitialized));
  // Succeeds even when there is no update to silence.
  handler->disable_notification();
  co_return true;
}

}  // namespace app::commands::update

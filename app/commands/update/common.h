#pragma once
// The bodies of the update commands: what the start-up check found, the package download as a
// task, the install, and silencing the notice for the rest of the run.
#include <boost/asio/awaitable.hpp>

#include "app/app.h"
#include "app/updater/update_handler.h"
#include "core/result.h"
#include "model/update_state.h"
#include "runtime/async_mutex.h"
#include "task/cancellable_task.h"

namespace app::commands::update {

using updater::update_handler::UpdateHandlerState;

boost::asio::awaitable<core::Result<bool>> check_for_update_body(UpdateHandlerState& state);
boost::asio::awaitable<core::Result<model::update_state::UpdateState>> get_update_state_body(UpdateHandlerState& state);
boost::asio::awaitable<core::Result<::task::TaskId>> download_update_body(
    const AppHandle& app, UpdateHandlerState& state, runtime::AsyncMutex<::task::TaskContainer>& container);
boost::asio::awaitable<core::Result<void>> install_update_body(UpdateHandlerState& state);
boost::asio::awaitable<core::Result<bool>> do_not_notify_update_body(UpdateHandlerState& state);

}  // namespace app::commands::update

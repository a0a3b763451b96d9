// Background tasks, the updater and the terms of service.
#include "app/catalogue/parts.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/commands/task/bodies.h"
#include "app/commands/tos/commands.h"
#include "app/commands/update/common.h"

namespace app::catalogue {

namespace {

// The object is looked up by its type; the key appears only in the text that rejects a call when
// no such object is managed.
constexpr State<updater::update_handler::UpdateHandlerState> kUpdateHandler{"updateHandler"};

}  // namespace

// Called last by catalogue_commands(), so these entries close the generated `commands` object.
// Moving an entry changes its place in the bindings but not how a call finds it, since lookup goes
// by name.
void add_background(Commands& out) {
  // Each parameter list follows its body's signature: download_update_body gets the application
  // handle, then the update handler, then the task container. The handle and the owners of the
  // state references live in the coroutine that awaits the body, so they are guaranteed only until
  // the body completes. The leading `::` in ::task::TaskId is needed because parts.h also makes
  // the commands' own task namespace visible here.
  out.insert(
      out.end(),
      {
          make_command<&::app::commands::task::get_task_status>("get_task_status", kTasks, Arg<::task::TaskId>{"id"}),
          make_command<&::app::commands::task::wait_for_task_completion>("wait_for_task_completion", kTasks,
                                                                         Arg<::task::TaskId>{"id"}),
          make_command<&::app::commands::task::cancel_task_request>("cancel_task_request", kTasks,
                                                                    Arg<::task::TaskId>{"id"}),
          make_command<&::app::commands::task::get_task_error>("get_task_error", kTasks, Arg<::task::TaskId>{"id"}),
          make_command<&update::check_for_update_body>("check_for_update", kUpdateHandler),
          make_command<&update::get_update_state_body>("get_update_state", kUpdateHandler),
          make_command<&update::download_update_body>("download_update", Handle{}, kUpdateHandler, kTasks),
          make_command<&update::install_update_body>("install_update", kUpdateHandler),
          make_command<&update::do_not_notify_update_body>("do_not_notify_update", kUpdateHandler),
          make_command<&tos::is_required_to_agree_latest_tos_body>("is_required_to_agree_latest_tos", kDatabase),
          make_command<&tos::agree_latest_tos_body>("agree_latest_tos", kDatabase),
      });
}

}  // namespace app::catalogue

#pragma once
// The four task commands: status, wait, cancel and failure text of a background task by id.
#include "app/command.h"

namespace quorvel_client_lib::commands::task {

command::Command get_task_status();
command::Command wait_for_task_completion();
command::Command cancel_task_request();
command::Command get_task_error();

void add_commands(std::vector<command::Command>& commands);

}  // namespace quorvel_client_lib::commands::task

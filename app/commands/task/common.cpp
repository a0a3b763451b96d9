/*
 * Wraps four task handlers as commands and appends them to the caller's vector. Each factory binds
 * one handler to a command name, the container state under the key taskContainer and a task id
 * argument named id. add_commands calls the factories in turn and leaves entries already in the
 * vector alone.
 */
#include "app/commands/task/common.h"

#include "app/commands/task/bodies.h"

namespace quorvel_client_lib::commands::task {

using ContainerState = ::task::commands::ContainerState;
using command::Arg;
using command::State;

// The handler is a template argument fixed at compile time, while the command name, state key and
// argument name are plain strings the compiler cannot check against their users.
command::Command get_task_status() {
  return command::make_command<&::task::commands::get_task_status>(
      "get_task_status", State<ContainerState>{"taskContainer"}, Arg<::task::TaskId>{"id"});
}

command::Command wait_for_task_completion() {
  return command::make_command<&::task::commands::wait_for_task_completion>(
      "wait_for_task_completion", State<ContainerState>{"taskContainer"}, Arg<::task::TaskId>{"id"});
}

command::Command cancel_task_request() {
  return command::make_command<&::task::commands::cancel_task_request>(
      "cancel_task_request", State<ContainerState>{"taskContainer"}, Arg<::task::TaskId>{"id"});
}

command::Command get_task_error() {
  return command::make_command<&::task::commands::get_task_error>(
      "get_task_error", State<ContainerState>{"taskContainer"}, Arg<::task::TaskId>{"id"});
}

void add_commands(std::vector<command::Command>& commands) {
  commands.push_back(get_task_status());
  commands.push_back(wait_for_task_completion());
  commands.push_back(cancel_task_request());
  commands.push_back(get_task_error());
}

}  // namespace quorvel_client_lib::commands::task

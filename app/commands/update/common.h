#pragma once
// The four update commands: what the start-up check found, the package download as a task, the
// install, and silencing the notice for the rest of the run.
#include <vector>

#include "app/command.h"

namespace quorvel_client_lib::commands::update {

void add_commands(std::vector<command::Command>& commands);

}  // namespace quorvel_client_lib::commands::update

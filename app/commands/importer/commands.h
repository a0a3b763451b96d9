#pragma once
// The download sheet's commands: the imports in progress, the finished and skipped imports, and
// the switch that skips downloads.
#include <vector>

#include "app/command.h"

namespace quorvel_client_lib::commands::importer {

void add_commands(std::vector<command::Command>& commands);

}  // namespace quorvel_client_lib::commands::importer

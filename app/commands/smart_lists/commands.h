#pragma once
// The smart-list commands, for the catalogue.
#include <vector>

#include "app/command.h"

namespace quorvel_client_lib::commands::smart_lists {

void add_commands(std::vector<command::Command>& commands);

}  // namespace quorvel_client_lib::commands::smart_lists

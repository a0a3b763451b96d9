#pragma once
// The list commands, for the catalogue.
#include <vector>

#include "app/command.h"

namespace quorvel_client_lib::commands::lists {

void add_commands(std::vector<command::Command>& commands);

}  // namespace quorvel_client_lib::commands::lists

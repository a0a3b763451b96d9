#pragma once
// The preference and item-directory commands.
#include <vector>

#include "app/command.h"

namespace quorvel_client_lib::commands::preference {

void add_commands(std::vector<command::Command>& commands);

}  // namespace quorvel_client_lib::commands::preference

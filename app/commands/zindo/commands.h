#pragma once
// The marketplace commands: item lookup and creation, tag, category and variation queries, and
// the item name override.
#include <vector>

#include "app/command.h"

namespace quorvel_client_lib::commands::zindo {

void add_commands(std::vector<command::Command>& commands);

}  // namespace quorvel_client_lib::commands::zindo

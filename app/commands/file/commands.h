#pragma once
// The commands on an item's folder: listing, paths, reveal, deletion and imports.
#include <vector>

#include "app/command.h"

namespace quorvel_client_lib::commands::file {

void add_commands(std::vector<command::Command>& commands);

}  // namespace quorvel_client_lib::commands::file

#pragma once
// The commands on an item's folder: listing, paths, reveal, deletion and imports.
#include <vector>

#include "app/app.h"
#include "app/command.h"
#include "core/result.h"

namespace quorvel_client_lib::commands::file {

void add_commands(std::vector<command::Command>& commands);

// Places what the commands share, each with its own content caches, before set-up runs: the
// image previews, the Unity-package reader, then the ZIP reader.
core::Result<void> place_readers(App& app);

}  // namespace quorvel_client_lib::commands::file

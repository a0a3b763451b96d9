#pragma once
// delete_item_by_id: a library item leaves the library with its rows, folder and thumbnail.
#include "app/command.h"

namespace quorvel_client_lib::commands::items {

command::Command delete_item_by_id();

}  // namespace quorvel_client_lib::commands::items

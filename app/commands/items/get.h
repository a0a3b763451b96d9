#pragma once
// get_all_items and get_item_by_id: the item readers for the interface.
#include "app/command.h"

namespace quorvel_client_lib::commands::items {

command::Command get_all_items();
command::Command get_item_by_id();

}  // namespace quorvel_client_lib::commands::items

#pragma once
// update_user_item_name: a new name for an item the user described by hand.
#include "app/command.h"

namespace quorvel_client_lib::commands::items {

command::Command update_user_item_name();

}  // namespace quorvel_client_lib::commands::items

#pragma once
// `remove_item_from_list` and `delete_list_by_id`.
#include "app/command.h"

namespace quorvel_client_lib::commands::lists {

command::Command remove_item_from_list();
command::Command delete_list_by_id();

}  // namespace quorvel_client_lib::commands::lists

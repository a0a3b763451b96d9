#pragma once
// `create_list` and `add_items_to_list`.
#include "app/command.h"

namespace quorvel_client_lib::commands::lists {

command::Command create_list();
command::Command add_items_to_list();

}  // namespace quorvel_client_lib::commands::lists

#pragma once
// `get_list_by_id`, `get_all_lists` and `get_all_list_items`.
#include "app/command.h"

namespace quorvel_client_lib::commands::lists {

command::Command get_list_by_id();
command::Command get_all_lists();
command::Command get_all_list_items();

}  // namespace quorvel_client_lib::commands::lists

#pragma once
// `get_smart_list_by_id` and `get_all_smart_lists`.
#include "app/command.h"

namespace quorvel_client_lib::commands::smart_lists {

command::Command get_smart_list_by_id();
command::Command get_all_smart_lists();

}  // namespace quorvel_client_lib::commands::smart_lists

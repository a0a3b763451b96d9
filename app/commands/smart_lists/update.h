#pragma once
// `update_smart_list_title_and_description` and `update_smart_list_criteria`.
#include "app/command.h"

namespace quorvel_client_lib::commands::smart_lists {

command::Command update_smart_list_title_and_description();
command::Command update_smart_list_criteria();

}  // namespace quorvel_client_lib::commands::smart_lists

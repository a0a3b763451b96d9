#pragma once
// `delete_smart_list_by_id`.
#include "app/command.h"

namespace quorvel_client_lib::commands::smart_lists {

command::Command delete_smart_list_by_id();

}  // namespace quorvel_client_lib::commands::smart_lists

#pragma once
// `create_smart_list`.
#include "app/command.h"

namespace quorvel_client_lib::commands::smart_lists {

command::Command create_smart_list();

}  // namespace quorvel_client_lib::commands::smart_lists

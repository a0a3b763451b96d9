#pragma once
// `update_list_title_and_description`.
#include "app/command.h"

namespace quorvel_client_lib::commands::lists {

command::Command update_list_title_and_description();

}  // namespace quorvel_client_lib::commands::lists

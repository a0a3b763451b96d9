#pragma once
// `get_preference`, `set_preference` and `requires_initial_setup`.
#include "app/command.h"

namespace quorvel_client_lib::commands::preference {

command::Command get_preference();
command::Command set_preference();
command::Command requires_initial_setup();

}  // namespace quorvel_client_lib::commands::preference

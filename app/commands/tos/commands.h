#pragma once
// `is_required_to_agree_latest_tos` and `agree_latest_tos`.
#include <cstdint>
#include <vector>

#include "app/command.h"

namespace quorvel_client_lib::commands::tos {

// The terms version this program requires; raising it asks every user to agree again.
inline constexpr std::int64_t LATEST_TOS_VERSION = 1;

void add_commands(std::vector<command::Command>& commands);

}  // namespace quorvel_client_lib::commands::tos

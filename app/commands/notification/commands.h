#pragma once
// `get_notifications`, `mark_notification_as_read` and `mark_all_notifications_as_read`.
#include <vector>

#include "app/command.h"

namespace quorvel_client_lib::commands::notification {

void add_commands(std::vector<command::Command>& commands);

}  // namespace quorvel_client_lib::commands::notification

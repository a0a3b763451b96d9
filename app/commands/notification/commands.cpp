/*
 * Adds the three notification commands to the caller's vector.
 */
#include "app/commands/notification/commands.h"

namespace quorvel_client_lib::commands::notification {

// Declared here because the included header has only the bodies, so these signatures must match
// the definitions.
command::Command get_notifications();
command::Command mark_notification_as_read();
command::Command mark_all_notifications_as_read();

void add_commands(std::vector<command::Command>& commands) {
  commands.push_back(get_notifications());
  commands.push_back(mark_notification_as_read());
  commands.push_back(mark_all_notifications_as_read());
}

}  // namespace quorvel_client_lib::commands::notification

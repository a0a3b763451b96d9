/*
 * Appends six smart-list commands to the caller's vector: one create, two reads, one delete and
 * two updates. Entries already there stay in place, and a second call would append the same six
 * again.
 */
#include "app/commands/smart_lists/commands.h"

#include "app/commands/smart_lists/create.h"
#include "app/commands/smart_lists/delete.h"
#include "app/commands/smart_lists/get.h"
#include "app/commands/smart_lists/update.h"

namespace quorvel_client_lib::commands::smart_lists {

void add_commands(std::vector<command::Command>& commands) {
  commands.push_back(create_smart_list());
  commands.push_back(get_smart_list_by_id());
  commands.push_back(get_all_smart_lists());
  commands.push_back(delete_smart_list_by_id());
  commands.push_back(update_smart_list_title_and_description());
  commands.push_back(update_smart_list_criteria());
}

}  // namespace quorvel_client_lib::commands::smart_lists

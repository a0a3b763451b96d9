/*
 * Appends the item commands to the list the caller passes in, adding to whatever it already holds.
 * Nothing checks for duplicates, so a second call with the same list would append them all again.
 */
#include "app/commands/items/commands.h"

#include "app/commands/items/create.h"
#include "app/commands/items/delete.h"
#include "app/commands/items/filter.h"
#include "app/commands/items/get.h"
#include "app/commands/items/update.h"

namespace quorvel_client_lib::commands::items {

void add_commands(std::vector<command::Command>& commands) {
  commands.push_back(get_item_by_id());
  commands.push_back(get_all_items());
  commands.push_back(search_items());
  commands.push_back(get_filtered_and_sorted_item_ids());
  commands.push_back(delete_item_by_id());
  commands.push_back(register_user_item());
  commands.push_back(update_user_item_name());
}

}  // namespace quorvel_client_lib::commands::items

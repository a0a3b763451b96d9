/*
 * Builds the list commands through their factories and hands them to the catalogue as one group.
 */
#include "app/commands/lists/commands.h"

#include "app/commands/lists/create.h"
#include "app/commands/lists/delete.h"
#include "app/commands/lists/get.h"
#include "app/commands/lists/update.h"

namespace quorvel_client_lib::commands::lists {

// Appends without clearing or checking for duplicates, so entries already in the vector stay and a
// second call adds all eight again.
void add_commands(std::vector<command::Command>& commands) {
  commands.push_back(create_list());
  commands.push_back(add_items_to_list());
  commands.push_back(get_list_by_id());
  commands.push_back(get_all_lists());
  commands.push_back(get_all_list_items());
  commands.push_back(remove_item_from_list());
  commands.push_back(delete_list_by_id());
  commands.push_back(update_list_title_and_description());
}

}  // namespace quorvel_client_lib::commands::lists

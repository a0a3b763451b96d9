/*
 * Appends the six commands of this group to the caller's list, keeping what it already holds:
 * first the three for the stored preference, then the three for the item directory.
 */
#include "app/commands/preference/commands.h"

#include "app/commands/preference/common.h"
#include "app/commands/preference/item_dir.h"

namespace quorvel_client_lib::commands::preference {

void add_commands(std::vector<command::Command>& commands) {
  commands.push_back(requires_initial_setup());
  commands.push_back(get_preference());
  commands.push_back(set_preference());
  commands.push_back(item_dir::change_item_directory_path_without_migration());
  commands.push_back(item_dir::migrate_item_directory_path());
  commands.push_back(item_dir::is_valid_path_for_new_item_directory());
}

}  // namespace quorvel_client_lib::commands::preference

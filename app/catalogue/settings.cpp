// Preferences, the item directory and notifications.
#include "app/catalogue/parts.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/commands/notification/commands.h"
#include "app/commands/preference/common.h"
#include "app/commands/preference/item_dir.h"

namespace app::catalogue {

// kPreference and kCurrentPreference have the same state type and so lead to the same managed
// object. What set_preference works on is therefore what get_preference reads; the two keys differ
// only in the text of a missing-state error.
void add_settings(Commands& out) {
  // Changing the directory without migration also needs the InitialSetupState object, while
  // migrating needs the task container and the application handle instead. Both read the target
  // from newItemDirectoryPath, but is_valid_path_for_new_item_directory reads its candidate from
  // path, next to the flag setupMode. A parameter added to one of these bodies needs its entry at
  // the same position here, or make_command cannot form the call.
  out.insert(
      out.end(),
      {
          make_command<&preference::requires_initial_setup_body>("requires_initial_setup", kDatabase),
          make_command<&preference::get_preference_body>("get_preference", kPreference),
          make_command<&preference::set_preference_body>("set_preference", kCurrentPreference, kDatabase,
                                                         Arg<model::preference::Preference>{"preference"}),
          make_command<&preference::item_dir::change_without_migration_body>(
              "change_item_directory_path_without_migration", kCurrentPreference, kDatabase,
              State<preference::item_dir::InitialSetupState>{"initialSetup"},
              Arg<std::filesystem::path>{"new_item_directory_path"}),
          make_command<&preference::item_dir::migrate_body>("migrate_item_directory_path", kCurrentPreference,
                                                            kDatabase, kTasks, Handle{},
                                                            Arg<std::filesystem::path>{"new_item_directory_path"}),
          make_command<&preference::item_dir::is_valid_path_body>("is_valid_path_for_new_item_directory", kPreference,
                                                                  Arg<std::filesystem::path>{"path"},
                                                                  Arg<bool>{"setup_mode"}),
          make_command<&notification::get_notifications_body>("get_notifications", kDatabase),
          make_command<&notification::mark_notification_as_read_body>("mark_notification_as_read", kDatabase,
                                                                      Arg<std::int64_t>{"notification_id"}),
          make_command<&notification::mark_all_notifications_as_read_body>("mark_all_notifications_as_read", kDatabase),
      });
}

}  // namespace app::catalogue

/*
 * Pins the command catalogue to a written list. registered_names() reads the names out of the
 * catalogue the application builds, and the test compares them with kOrder position by position
 * before looking for repeats.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/catalogue.h"
#include "app/command.h"

namespace {
using namespace app;

// Collecting the commands also fills a type collection. It is required by the call but not
// examined here; only the names are kept, in the order the catalogue yields them.
std::vector<std::string> registered_names() {
  model::types::TypeCollection types;
  std::vector<std::string> names;
  for (auto& d : build_command_list().collect_command_types(types)) names.push_back(std::move(d.name));
  return names;
}

// The catalogue's order, which the interface's bindings follow. A command added here is added to
// this list in its place; a command lost, moved or entered twice in the catalogue fails below.
constexpr std::string_view kOrder[] = {
    "create_zindo_item",
    "get_zindo_categories",
    "get_all_zindo_tags",
    "get_zindo_tags_by_list_id",
    "get_zindo_tags_by_item_ids",
    "get_zindo_item_by_variation_id",
    "get_order_id_from_variation_id",
    "overwrite_zindo_item_name",
    "get_importing_items",
    "get_skip_file_download_state",
    "set_skip_file_download_state",
    "get_imported_items_from_download_manager",
    "fetch_zindo_item",
    "get_item_by_id",
    "get_all_items",
    "search_items",
    "get_filtered_and_sorted_item_ids",
    "delete_item_by_id",
    "register_user_item",
    "update_user_item_name",
    "create_list",
    "add_items_to_list",
    "get_list_by_id",
    "get_all_lists",
    "get_all_list_items",
    "remove_item_from_list",
    "delete_list_by_id",
    "update_list_title_and_description",
    "create_smart_list",
    "get_smart_list_by_id",
    "get_all_smart_lists",
    "delete_smart_list_by_id",
    "update_smart_list_title_and_description",
    "update_smart_list_criteria",
    "get_file_entries",
    "open_asset_file_in_explorer",
    "open_file_in_explorer",
    "delete_file_or_directory",
    "load_image_preview",
    "resolve_absolute_path",
    "read_unitypackage_file_tree",
    "read_zip_file_tree",
    "import_thumbnail",
    "import_file_to_item_directory",
    "requires_initial_setup",
    "get_preference",
    "set_preference",
    "change_item_directory_path_without_migration",
    "migrate_item_directory_path",
    "is_valid_path_for_new_item_directory",
    "get_notifications",
    "mark_notification_as_read",
    "mark_all_notifications_as_read",
    "get_task_status",
    "wait_for_task_completion",
    "cancel_task_request",
    "get_task_error",
    "check_for_update",
    "get_update_state",
    "download_update",
    "install_update",
    "do_not_notify_update",
    "is_required_to_agree_latest_tos",
    "agree_latest_tos",
};

// The vectors must agree in length and at each position, so swapping two neighbours fails just as
// a missing command does. EXPECT_EQ lets the test go on after a mismatch, and the search for
// repeats still runs.
TEST(CommandCatalogue, EveryCommandIsRegisteredOnceInOrder) {
  const auto names = registered_names();
  const std::vector<std::string> expected(std::begin(kOrder), std::end(kOrder));
  EXPECT_EQ(names, expected);
  // Catches what the comparison cannot: a name entered twice in both the catalogue and kOrder
  // makes the two lists equal, but its second insert returns false and the message names it.
  std::set<std::string> seen;
  for (const auto& name : names) EXPECT_TRUE(seen.insert(name).second) << name << " is registered twice";
}

}  // namespace

#include "app/catalogue.h"

#include <algorithm>
#include <array>

#include "app/command.h"
#include "app/commands/file/commands.h"
// importer
#include "app/commands/importer/commands.h"
#include "app/commands/items/commands.h"
#include "app/commands/lists/commands.h"
// Preferences, item directory, notifications, terms of service.
#include "app/commands/notification/commands.h"
#include "app/commands/preference/commands.h"
#include "app/commands/smart_lists/commands.h"
#include "app/commands/task/common.h"
#include "app/commands/tos/commands.h"
#include "app/commands/update/common.h"
#include "app/commands/zindo/commands.h"

namespace quorvel_client_lib {

CommandCollection::CommandCollection(std::vector<command::Command> commands) : commands_(std::move(commands)) {
  by_name_.resize(commands_.size());
  for (std::size_t i = 0; i < by_name_.size(); ++i) by_name_[i] = i;
  std::sort(by_name_.begin(), by_name_.end(),
            [this](std::size_t a, std::size_t b) { return commands_[a].name < commands_[b].name; });
}
CommandCollection::~CommandCollection() = default;
CommandCollection::CommandCollection(CommandCollection&&) noexcept = default;

std::size_t CommandCollection::size() const { return commands_.size(); }

bool CommandCollection::dispatch_command(const AppHandle& app, std::string_view name, command::Payload payload,
                                         std::function<void(bool ok, std::string json)> respond) const {
  // Exact, case-sensitive match; no allocation on the way.
  const auto it = std::lower_bound(by_name_.begin(), by_name_.end(), name,
                                   [this](std::size_t i, std::string_view n) { return commands_[i].name < n; });
  if (it == by_name_.end() || commands_[*it].name != name) return false;
  commands_[*it].start(app, std::move(payload), std::move(respond));
  return true;
}

std::vector<command::CommandDescription> CommandCollection::collect_command_types(
    model::types::TypeCollection& collection) const {
  std::vector<command::CommandDescription> out;
  out.reserve(commands_.size());
  for (const auto& c : commands_) out.push_back(c.describe(collection));
  return out;
}

namespace {

// Every command in the catalogue's registration order; the descriptions follow this order.
constexpr std::string_view kCatalogueOrder[] = {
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
    "download_update",
    "install_update",
    "do_not_notify_update",
    "is_required_to_agree_latest_tos",
    "agree_latest_tos",
};

// Names in the table whose command has not landed yet; each leaves this list once it is registered.
// Every name in the table is registered now; a name whose command lands later goes here.
constexpr std::array<std::string_view, 0> kPendingCommands{};

std::size_t catalogue_position(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kCatalogueOrder); ++i)
    if (kCatalogueOrder[i] == name) return i;
  return std::size(kCatalogueOrder);
}

}  // namespace

std::span<const std::string_view> catalogue_order() { return kCatalogueOrder; }
std::span<const std::string_view> pending_commands() { return kPendingCommands; }

CommandCollection build_command_list() {
  std::vector<command::Command> commands;
  // Each area adds its commands; the catalogue's order is restored below.
  commands::task::add_commands(commands);
  commands::items::add_commands(commands);
  commands::lists::add_commands(commands);
  commands::smart_lists::add_commands(commands);
  commands::file::add_commands(commands);
  commands::zindo::add_commands(commands);
  // The updater.
  commands::update::add_commands(commands);
  // Preferences, item directory, notifications, terms of service.
  commands::preference::add_commands(commands);
  commands::notification::add_commands(commands);
  commands::tos::add_commands(commands);
  // importer
  commands::importer::add_commands(commands);
  std::stable_sort(commands.begin(), commands.end(), [](const command::Command& a, const command::Command& b) {
    return catalogue_position(a.name) < catalogue_position(b.name);
  });
  return CommandCollection(std::move(commands));
}

}  // namespace quorvel_client_lib

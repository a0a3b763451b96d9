#pragma once
// The background task of `migrate_item_directory_path`, and the checks of the new folder that the
// command and the task both make.
#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <string_view>

#include "app/app.h"
#include "app/commands/common.h"

namespace app::commands::preference::item_dir {

inline constexpr std::string_view kLogTarget = "quorvel_client_lib::commands::preference::item_dir";

// The refusals of a path no item directory may have, logged: a NUL, a relative path, "..", the root.
core::Result<void> check_path_form(const std::filesystem::path& target);

// The refusals for moving `current` to `target`, logged; success when the move may start.
core::Result<void> check_migration_target(const std::filesystem::path& current, const std::filesystem::path& target);

// Whether the folder has at least one entry (only the first is read); a listing failure is logged
// as "Failed to read directory: " or "Failed to get next entry: " and answered as its bare text.
core::Result<bool> folder_has_entry(const std::filesystem::path& folder);
bool has_nul(const std::filesystem::path& path);

// Reads the current path again, moves its tree into `target`, stores the new path and then
// changes the shared record, and removes the old tree last.
boost::asio::awaitable<core::Result<void>> migration_task(AppHandle app, std::shared_ptr<PreferenceState> shared,
                                                          std::shared_ptr<DatabaseState> database,
                                                          std::filesystem::path target);

}  // namespace app::commands::preference::item_dir

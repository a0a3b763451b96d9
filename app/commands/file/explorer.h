#pragma once
// The bodies of the folder-view commands of an item: list a folder, compose a path, reveal a
// place in the file manager, delete a file or folder. They take the item directory (read from the
// preference by the caller, whose lock is released before any disk access) and the interface's
// arguments, and answer the command's result or its error text.
#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"
#include "model/dir_entry.h"

namespace app::commands::file::explorer {

inline constexpr const char* kLogTarget = "quorvel_client_lib::commands::file::explorer";

using model::dir_entry::DirEntry;

// The entries of the folder `id`/`workdir`, folders first, each group by lower-cased name; an
// empty list when the folder cannot be queried. Entries whose kind or metadata cannot be read are
// logged and left out; a folder that cannot be read fails with the system's text (logged with the
// path). Links are listed as themselves (not folders, their own size). The id and folder names
// must each be one plain entry name and the folder must really lie inside the item's folder (no
// link may lead out of it); otherwise "File is not in the base directory: " and the path. A part
// holding NUL is refused with names::kNulRefusal and the path.
boost::asio::awaitable<core::Result<std::vector<DirEntry>>> get_file_entries(std::filesystem::path item_directory,
                                                                             std::string id,
                                                                             std::vector<std::string> workdir);

// The composed path in display form; never fails, tests nothing.
boost::asio::awaitable<core::Result<std::string>> resolve_absolute_path(std::filesystem::path item_directory,
                                                                        std::string id,
                                                                        std::vector<std::string> workdir,
                                                                        std::string directory_name);

// Shows `id`/`workdir`/`filename` in the file manager (logged at debug level first).
boost::asio::awaitable<core::Result<void>> open_asset_file_in_explorer(std::filesystem::path item_directory,
                                                                       std::string id, std::vector<std::string> workdir,
                                                                       std::string filename);

// Shows any path in the file manager.
boost::asio::awaitable<core::Result<void>> open_file_in_explorer(std::string path);

// Deletes `id`/`workdir`/`filename` (to the trash, or permanently on a network file system). The
// id, folder names and name must each be one plain entry name, and the entry must really lie
// inside the item's folder (no link may lead out of it); otherwise "File is not in the base
// directory: " and the composed path. A missing entry is "File not found: " and the path; a link
// is deleted as itself.
boost::asio::awaitable<core::Result<void>> delete_file_or_directory(std::filesystem::path item_directory,
                                                                    std::string id, std::vector<std::string> workdir,
                                                                    std::string filename);

}  // namespace app::commands::file::explorer

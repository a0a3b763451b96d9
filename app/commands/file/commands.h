/*
 * Declares the coroutines behind the interface's file commands. Texts and name lists come by
 * value, so each coroutine frame owns them across suspensions, while states and parsers come by
 * reference and must outlive the awaited call. Failures travel inside core::Result as error texts.
 */
#pragma once
// The bodies of the commands on an item's folder: listing, paths, reveal, deletion and imports.
#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/commands/common.h"
#include "app/commands/file/explorer.h"
#include "app/commands/file/file_tree.h"
#include "app/commands/file/image.h"
#include "app/commands/file/importer.h"
#include "core/result.h"
#include "image/preview.h"

namespace app::commands::file {

using Names = std::vector<std::string>;

// Each element of `workdir` is one folder name, going down from the item's folder; an empty list
// means that folder itself.
boost::asio::awaitable<core::Result<std::vector<model::dir_entry::DirEntry>>> get_file_entries_body(
    PreferenceState& preference, std::string id, Names workdir);
boost::asio::awaitable<core::Result<void>> open_asset_file_in_explorer_body(PreferenceState& preference, std::string id,
                                                                            Names workdir, std::string filename);
boost::asio::awaitable<core::Result<void>> open_file_in_explorer_body(std::string path);
// Subfolders belong in `workdir`, not in `filename`: sub/a.png is given as {"sub"} and "a.png",
// since a name that is not one plain entry is refused.
boost::asio::awaitable<core::Result<void>> delete_file_or_directory_body(PreferenceState& preference, std::string id,
                                                                         Names workdir, std::string filename);
boost::asio::awaitable<core::Result<std::string>> load_image_preview_body(PreferenceState& preference,
                                                                          ::image::preview::ImagePreview& image_preview,
                                                                          std::string id, Names workdir,
                                                                          std::string filename,
                                                                          ::image::definitions::ResizeType resize_type);
// The answer is composed text only, so it may name a place that does not exist.
boost::asio::awaitable<core::Result<std::string>> resolve_absolute_path_body(PreferenceState& preference,
                                                                             std::string id, Names workdir,
                                                                             std::string directory_name);
boost::asio::awaitable<core::Result<::file::common::FileTree>> read_unitypackage_file_tree_body(
    PreferenceState& preference, ::archive::unitypackage::UnityPackageParser& parser, std::string id, Names workdir,
    std::string filename);
// The name must carry a ZIP extension, or the call fails before the parser is asked.
boost::asio::awaitable<core::Result<::archive::zip_parser::Tree>> read_zip_file_tree_body(
    ::archive::zip_parser::ZipParser& parser, PreferenceState& preference, std::string id, Names workdir,
    std::string filename);
boost::asio::awaitable<core::Result<std::string>> import_thumbnail_body(const AppHandle&, std::string path);
// An absent `working_dir` and an empty list are different values, and both reach the importer as
// given.
boost::asio::awaitable<core::Result<::app::commands::file::importer::TaskIds>> import_file_to_item_directory_body(
    PreferenceState& preference, DatabaseState& database, ::app::commands::task::ContainerState& task_container,
    std::string id, Names paths, std::optional<Names> working_dir);

// Places what the commands share, each with its own content caches, before set-up runs: the
// image previews, the Unity-package reader, then the ZIP reader.
core::Result<void> place_readers(App& app);

}  // namespace app::commands::file

#pragma once
// The body of the command that imports dropped or picked files and folders into an item's folder:
// one reserved destination and one background task per source path.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/task/bodies.h"
#include "core/result.h"
#include "file/modify_guard/import.h"

namespace app::commands::file::importer {

inline constexpr const char* kLogTarget = ::file::modify_guard::kImporterLogTarget;

// Whether a library item with this id is registered (under the caller's database lock), or the
// reader's error text, which is answered unchanged.
using ItemLookup = std::function<boost::asio::awaitable<core::Result<bool>>(std::string id)>;

// One task id per source path, in order.
using TaskIds = std::vector<std::optional<std::uint64_t>>;

// The target folder is the item's folder, or the `working_dir` folders below it (created when
// missing). An id or folder name that is not one plain entry name, or a folder that really lies
// outside the item's folder (through a link), is refused with "File is not in the base directory:
// " and the target folder; an unregistered id with "Item directory not found: " and the target
// folder. An id, folder name or source path holding NUL is refused first, with
// names::kNulRefusal and the target folder or the source. Archives (".zip" in any letter case) are unpacked into their
// reserved folder with `extract_zip`, by default the ZIP extractor.
boost::asio::awaitable<core::Result<TaskIds>> import_file_to_item_directory(
    std::filesystem::path item_directory, std::string id, std::vector<std::string> paths,
    std::optional<std::vector<std::string>> working_dir, ItemLookup item_exists,
    app::commands::task::ContainerState& task_container, ::file::modify_guard::ZipExtractor extract_zip = {});

}  // namespace app::commands::file::importer

#pragma once
// The folder "thumbnails" of the program's data folder, where picked pictures wait under "temp_"
// names until an item is registered with them.
#include <filesystem>

#include "core/result.h"

namespace file::thumbnails_folder {

inline constexpr const char* kFolderName = "thumbnails";
inline constexpr const char* kTempPrefix = "temp_";

// Deletes the regular files directly in `app_data_dir`/thumbnails whose names begin with "temp_"
// (letter case counts). Folders, links and other files are left alone; subfolders are not entered.
// No folder is nothing to do; the first failure ends the walk with the system's text.
core::Result<void> clean_temp_thumbnails(const std::filesystem::path& app_data_dir);

}  // namespace file::thumbnails_folder

#pragma once
// The per-user folders of the freedesktop base-directory rules. The roaming and the local
// application-data folders of the desktop original are both the XDG data home here.
#include <filesystem>

#include "core/result.h"

namespace platform::xdg_dirs {

// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share.
core::Result<std::filesystem::path> data_home();
// $XDG_CONFIG_HOME when absolute, else $HOME/.config.
core::Result<std::filesystem::path> config_home();
// $XDG_CACHE_HOME when absolute, else $HOME/.cache.
core::Result<std::filesystem::path> cache_home();
// $XDG_RUNTIME_DIR when absolute; an error otherwise (callers choose a fallback).
core::Result<std::filesystem::path> runtime_dir();

// The program's folder: data.db, thumbnails/, logs/, .window-state.json.
core::Result<std::filesystem::path> app_data_dir(std::string_view identifier);
core::Result<std::filesystem::path> app_log_dir(std::string_view identifier);
// The folder in which the default item directory "Quorvel" lives.
inline core::Result<std::filesystem::path> local_data_dir() { return data_home(); }

}  // namespace platform::xdg_dirs

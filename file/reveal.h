#pragma once
// Showing a path in the desktop's file manager. Blocking (it waits for the bus's answer): call it
// from the blocking pool.
#include <filesystem>

#include "core/result.h"

namespace file::reveal {

inline constexpr const char* kFileManagerBusName = "org.freedesktop.FileManager1";
inline constexpr const char* kFileManagerObjectPath = "/org/freedesktop/FileManager1";
inline constexpr const char* kFileManagerInterface = "org.freedesktop.FileManager1";

// A folder (links followed) is opened: the file manager's ShowFolders, else the default handler of
// folders ("IO error" when neither opens it). A file is shown selected in its folder through
// ShowItems, else its folder is opened; a file is never handed to an opener of files (that could
// run it), and a file that cannot be shown still succeeds. A missing path (a dangling link too)
// answers "File or directory does not exist".
core::Result<void> reveal_in_explorer(const std::filesystem::path& path);

}  // namespace file::reveal

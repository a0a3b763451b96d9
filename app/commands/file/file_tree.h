#pragma once
// The bodies of the commands that show an archive in an item's folder as a tree: a ZIP archive
// and a Unity package. The caller composes nothing: it hands over the item directory (read from
// the preference under its lock, released before this runs) and the command's arguments.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/unitypackage.h"
#include "archive/zip_parser.h"
#include "core/result.h"
#include "file/common.h"

namespace app::commands::file::file_tree {

inline constexpr const char* kLogTarget = "quorvel_client_lib::commands::file::file_tree";

// The archive at item_directory / id / workdir... / filename, as a tree. Texts: "File is not a
// ZIP file: " + the path, or the content cache's text; each failure is logged with the path. The
// id, folder names and name must each be one plain entry name and the archive must really lie
// inside the item's folder (no link may lead out of it); otherwise, without a log line, "File is
// not in the base directory: " and the path (names::kNulRefusal and the path for a part holding
// NUL).
// The tree is the one the parser's cache holds, shared, never changed.
boost::asio::awaitable<core::Result<::archive::zip_parser::Tree>> read_zip_file_tree(
    std::filesystem::path item_directory, std::string id, std::vector<std::string> workdir, std::string filename,
    ::archive::zip_parser::ZipParser& parser);

// The same for a Unity package, with the same refusals; the other texts are those of
// UnityPackageError.
boost::asio::awaitable<core::Result<::file::common::FileTree>> read_unitypackage_file_tree(
    std::filesystem::path item_directory, std::string id, std::vector<std::string> workdir, std::string filename,
    ::archive::unitypackage::UnityPackageParser& parser);

// An elapsed time as the log lines write it: the largest unit of s, ms, µs, ns in which it is at
// least 1, every significant digit of the fraction, no trailing zeros ("1.5ms", "2s", "0ns").
std::string duration_text(std::chrono::nanoseconds elapsed);

}  // namespace app::commands::file::file_tree

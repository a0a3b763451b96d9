#pragma once
// The body of the command that turns a picked picture into the temporary thumbnail file of a
// hand-made item.
#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <string>

#include "core/result.h"
#include "file/image/thumbnail.h"

namespace file::commands::image {

inline constexpr const char* kLogTarget = "quorvel_client_lib::commands::file::image";

// Writes the 300-pixel thumbnail of the picture at `path` as "temp_<uuid>.png" (WebP data) in the
// folder "thumbnails" of the program's data folder (`app_data_dir`, or the resolver's error) and
// answers the file name.
boost::asio::awaitable<core::Result<std::string>> import_thumbnail(
    std::string path, core::Result<std::filesystem::path> app_data_dir,
    file::image::thumbnail::ThumbnailGenerator generate);

// "temp_" + a new random (version 4) UUID in lower-case hyphenated form + ".png".
std::string temp_thumbnail_name();

}  // namespace file::commands::image

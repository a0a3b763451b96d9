#pragma once
// The bodies of the image commands: the temporary thumbnail file of a hand-made item, and the
// previews of the pictures in an item's folder.
#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"
#include "image/definitions.h"
#include "image/thumbnail.h"

namespace image::preview {
class ImagePreview;
}

namespace app::commands::file::image {

inline constexpr const char* kLogTarget = "quorvel_client_lib::commands::file::image";

// Writes the 300-pixel thumbnail of the picture at `path` as "temp_<uuid>.png" (WebP data) in the
// folder "thumbnails" of the program's data folder (`app_data_dir`, or the resolver's error) and
// answers the file name.
boost::asio::awaitable<core::Result<std::string>> import_thumbnail(std::string path,
                                                                   core::Result<std::filesystem::path> app_data_dir,
                                                                   ::image::thumbnail::ThumbnailGenerator generate);

// The preview of item_directory / id / workdir... / filename as base64 text (RFC 4648, padded) of
// its WebP bytes. The id, the folder names and the name must each be one plain entry name, and
// the file (links followed) must lie inside the item's folder; otherwise "File is not in the base
// directory: " and the path. Failures read "Failed to get image preview: " + the cause and are
// logged with the path; a success is logged at debug level with the time it took.
boost::asio::awaitable<core::Result<std::string>> load_image_preview(std::filesystem::path item_directory,
                                                                     std::string id, std::vector<std::string> workdir,
                                                                     std::string filename,
                                                                     ::image::preview::ImagePreview& image_preview,
                                                                     ::image::definitions::ResizeType resize_type);

// "temp_" + a new random (version 4) UUID in lower-case hyphenated form + ".png".
std::string temp_thumbnail_name();

}  // namespace app::commands::file::image

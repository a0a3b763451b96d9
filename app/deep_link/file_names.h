#pragma once
// The file names of a link's downloads: built from the item's track list, and checked.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "model/zindo.h"

namespace app::deep_link {

using TrackLists = std::optional<std::vector<std::vector<model::zindo::ZindoTrack>>>;

// "00-" + the index (two digits at least) + " " + the title of that track of the first list + "."
// + the extension of the URL's last path segment.
core::Result<std::string> resolve_track_filename(std::string_view url, std::size_t index, const TrackLists& tracks);

// Whether a download's file name names a file directly inside the item folder: not empty, not
// "." or "..", without "/", "\", ":" or NUL.
bool is_plain_file_name(std::string_view name);

}  // namespace app::deep_link

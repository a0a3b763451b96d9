#pragma once
// Places in an item's folder as the interface names them: the item id, the folder names below
// the item's folder (outermost first) and, where one entry is meant, its name.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace file::item_path {

// The item directory, joined with the id, then with the folder names put together with "/", then
// with the last name when one is given. Nothing is tested or normalised: an absolute part replaces
// what came before, an empty part adds a trailing separator, ".." stays as written.
std::filesystem::path compose_item_path(const std::filesystem::path& item_directory, std::string_view id,
                                        const std::vector<std::string>& workdir,
                                        const std::optional<std::string>& last_name);

// The folder names joined with "/" (the empty text for none).
std::string join_names(const std::vector<std::string>& names);

// True when the id and every folder name stay one entry each (see names::is_plain_name).
bool all_plain(std::string_view id, const std::vector<std::string>& names);

// True when the id, a folder name or the last name holds NUL.
bool any_nul(std::string_view id, const std::vector<std::string>& names,
             const std::optional<std::string>& last_name = std::nullopt);

// True when `path`, with every link of its existing part followed, lies inside (or is) the real
// `folder`. Parts that do not exist yet are taken as written, so a place that is missing behind a
// link out of the folder is refused as well as one that exists there. A path the system cannot
// resolve (a name too long, no access) is the system's error text.
core::Result<bool> resolves_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

// True when `target` itself (a link in its last place is not followed) lies inside the real
// `folder`, and strictly inside it unless `allow_equal`. False when either cannot be resolved.
bool really_inside(const std::filesystem::path& target, const std::filesystem::path& folder, bool allow_equal);

}  // namespace file::item_path

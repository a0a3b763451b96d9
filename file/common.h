#pragma once
// Free names in a folder. A free name is taken at once by creating the file or folder, so two
// writers can never be handed the same path: the creation itself is the test (a name that exists
// in any form, a dangling link included, is taken), and nothing existing is ever replaced.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace file::common {

enum class Reserve { File, Directory };

// Creates `folder / first`, else `folder / candidate(n)` for n = 1, 2, 3, ... until a creation
// succeeds, and answers that path. A failure other than a taken name ends the search with the
// system's text.
core::Result<std::filesystem::path> reserve_first_free(const std::filesystem::path& folder, const std::string& first,
                                                       const std::function<std::string(unsigned long long)>& candidate,
                                                       Reserve reserve);

// The first free path for `name` in `folder` (created with its parents when missing), reserved as
// an empty file or folder: the name itself, else the counter in parentheses before the last "."
// ("report (1).pdf", ".env" gives " (1).env"), or after the whole name when `ignore_extension` is
// true or the name has no ".". A name that would not stay one entry of the folder (empty, ".",
// "..", with "/" or NUL) is refused with "Invalid file name: " and the name.
core::Result<std::filesystem::path> unique_file_path(const std::filesystem::path& folder, std::string_view name,
                                                     bool ignore_extension, Reserve reserve);

}  // namespace file::common

#pragma once
// Taking files and folders away, only inside a root that the caller names. Links are never
// followed: a link is trashed or removed as itself, and what it points to stays.
#include <boost/asio/awaitable.hpp>

#include <filesystem>

#include "core/result.h"

namespace file::modify_guard {

// The user-facing deletion: the path must lie inside the root (by the path guard, then by its
// real location, so a link inside the root cannot lead outside). A path that does not exist is
// already gone. On a network file system the path is removed permanently; otherwise it goes to
// the trash, and a failure to trash is answered as GIO's text, never turned into a deletion.
boost::asio::awaitable<core::Result<void>> delete_path(std::filesystem::path path, std::filesystem::path root);

// The permanent removal: a folder with everything in it, anything else (a link included) as one
// entry; a missing path fails with the system's not-found text. Same containment test as above.
boost::asio::awaitable<core::Result<void>> remove_path(std::filesystem::path path, std::filesystem::path root);

// The blocking removal step itself, for callers already on the blocking pool.
core::Result<void> remove_entry(const std::filesystem::path& path);

}  // namespace file::modify_guard

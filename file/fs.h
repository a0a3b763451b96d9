#pragma once
// Small file-system steps shared by the file services: metadata with and without following links,
// real locations, containment by components, and creation that never replaces anything.
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "core/result.h"

namespace file::fs {

// The entry's metadata, following links or not; nullopt when it cannot be read (errno in `error`).
std::optional<struct stat> metadata(const std::filesystem::path& path, bool follow_links, int* error = nullptr);
inline bool exists(const std::filesystem::path& path, bool follow_links) {
  return metadata(path, follow_links).has_value();
}

// "<strerror> (os error N)" for a std::error_code from the file system.
std::string error_text(const std::error_code& error);

// The kernel's own resolution of a path that must exist.
core::Result<std::filesystem::path> real_path(const std::filesystem::path& path);

// Where the entry itself lives: the real path of its parent joined with its last name, so that a
// link in the last place is not followed while every link and ".." before it is resolved as the
// kernel would. A last component "." or ".." is resolved whole.
core::Result<std::filesystem::path> real_location(const std::filesystem::path& path);

// True when `child`'s components begin with all of `root`'s (equal paths included). Both are
// absolute; empty components (repeated or trailing separators) do not count.
bool within(const std::filesystem::path& child, const std::filesystem::path& root);

// Creates a new empty file or folder and answers 0, or the errno; never replaces or truncates
// anything, and an existing name of any kind (a dangling link too) is EEXIST.
int create_new_file(const std::filesystem::path& path);
int create_new_directory(const std::filesystem::path& path);

// Creates the folder with its missing parents and answers 0 when a folder stands there then (one
// that was there already counts), else the errno. A plain file where the folder or one of its
// parents should be is EEXIST: a folder cannot be made where a file stands, whichever level it is.
int create_directories(const std::filesystem::path& path);

}  // namespace file::fs

#pragma once
// The path guard in front of every copy, move and deletion: a path must lie inside its permitted
// root. The checks are path arithmetic only (absolute form, "." and ".." resolved as text,
// components compared exactly); they read nothing from the disk.
#include <filesystem>
#include <optional>

#include "core/result.h"

namespace file::modify_guard {

// The roots within which a copy or move may read and write; an absent root is not tested.
struct ModifyGuard {
  std::optional<std::filesystem::path> source_root;
  std::optional<std::filesystem::path> destination_root;
};

// The absolute form: relative to the current directory, "." and ".." resolved as text, links not
// followed. Fails for an empty path ("cannot make an empty path absolute") or one holding NUL.
core::Result<std::filesystem::path> make_absolute(const std::filesystem::path& path);

// True when the absolute `path` equals the absolute `root` or lies below it.
bool is_child_path(const std::filesystem::path& path, const std::filesystem::path& root);

// "Path <path> is not a child of <root>" (absolute forms, written plain) when it is not.
core::Result<void> ensure_child_path(const std::filesystem::path& root, const std::filesystem::path& path);

// The source against `source_root`, then the destination against `destination_root`.
core::Result<void> ensure_child_paths(const ModifyGuard& guard, const std::filesystem::path& source,
                                      const std::filesystem::path& destination);

}  // namespace file::modify_guard

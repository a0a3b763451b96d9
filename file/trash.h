#pragma once
// The freedesktop trash, through GIO. Blocking: call it from the blocking pool.
#include <filesystem>

#include "core/result.h"

namespace file::trash {

// Moves the entry itself (a link is trashed as the link) to the trash of its file system; the
// answer on failure is GIO's own text. Nothing is ever deleted instead.
core::Result<void> move_to_trash(const std::filesystem::path& path);

}  // namespace file::trash

#pragma once
// Moving a whole folder tree to a new place without ever losing a file. The order is fixed:
// copy the tree, let the caller commit the new place, keep the copy (the clean-up guard is
// disarmed), and only then remove the old tree. Until the commit the old tree is untouched and in
// use, and a failure removes only what the move created; an abort does so during the copy. From
// the end of the copy on, nothing can be cancelled, and a failed removal of the old tree leaves it
// where it is and says so.
#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <string>

#include "core/result.h"
#include "file/modify_guard/copy.h"

namespace file::migration {

// The caller's step between the copy and the removal: store the new path. Runs uncancellable.
using Commit = std::function<boost::asio::awaitable<core::Result<void>>()>;

struct MoveFailure {
  enum class Stage {
    Copy,    // nothing changed: the old tree is intact, what the move made is gone
    Commit,  // the flush or the commit failed: what the move made is gone; the old tree is in use
    Remove,  // committed: the new tree is complete and in use; the old tree (or what is left) stays
  };
  Stage stage = Stage::Copy;
  std::string text;
};

// Moves the tree of the folder `source` into `destination`, which must be missing (it is created
// with its missing parents) or an empty folder. `on_progress` sees each copied entry. Fails with
// "Source path does not exist", "Source path must be a directory", "Failed to create destination
// directory: " + cause, the copy's "Failed to copy directory: " + cause, the commit's own text,
// or, after the commit, "Failed to remove old item directory: " + cause.
boost::asio::awaitable<std::expected<void, MoveFailure>> move_tree(std::filesystem::path source,
                                                                   std::filesystem::path destination,
                                                                   modify_guard::ProgressCallback on_progress,
                                                                   Commit commit);

// While a move copies, this file at the top of the destination names the source it copies from;
// it goes once the new path is committed. A destination that still holds it after the program was
// killed before the commit holds a (partial or complete) copy of that source and nothing else of
// value; one that holds it while it is the folder in use was committed and only lost its marker's
// removal.
inline constexpr const char* kIncompleteCopyMarker = ".quorvel-incomplete-move";

// Whether `destination` holds only what an interrupted move of `source` left there: the marker
// naming `source`, and entries each of which has its counterpart at the same place in `source`,
// of the same kind, a file no larger than its original. Anything else (a file of the user's, a
// different source, a link where the source has a folder) answers false.
bool is_interrupted_copy(const std::filesystem::path& source, const std::filesystem::path& destination);

// Empties the partial copy that an interrupted move of `source` left in `destination` (the folder
// itself stays), after checking again that it is one; "Failed to remove the incomplete copy: " +
// cause. Refuses, removing nothing, when it is not one.
core::Result<void> clear_interrupted_copy(const std::filesystem::path& source,
                                          const std::filesystem::path& destination);

// Removes the marker from `in_use`, the folder that is the item directory now: the move into it
// was committed, so the marker no longer means anything. Nothing else is touched; a failure is
// logged.
void clear_finished_move_marker(const std::filesystem::path& in_use);

}  // namespace file::migration

#pragma once
// The item directory: checking a candidate folder, changing the path without moving anything,
// and moving the whole tree to a new folder as a background task.
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>

#include "app/app.h"
#include "app/commands/common.h"
#include "app/commands/task/bodies.h"
#include "core/result.h"
#include "model/describe.h"

namespace app::commands::preference::item_dir {

enum class PathValidationResult { Valid, InvalidPath, NotADirectory, NotEmpty, UnableToCreateDirectory };

constexpr auto describe_type(model::describe::tag<PathValidationResult>) {
  using model::describe::value;
  using R = PathValidationResult;
  return model::describe::enumeration<R>(
      "PathValidationResult", "::quorvel_client_lib::commands::preference::item_dir:10:1", value(R::Valid, "Valid"),
      value(R::InvalidPath, "InvalidPath"), value(R::NotADirectory, "NotADirectory"), value(R::NotEmpty, "NotEmpty"),
      value(R::UnableToCreateDirectory, "UnableToCreateDirectory"));
}

// Whether the first-run set-up may still choose the item directory without a move: open from a
// start on a profile with no stored preference until a path has been chosen. The wizard may store
// the language and theme first, so the count of stored rows alone cannot tell.
struct InitialSetupState {
  explicit InitialSetupState(bool open_at_start) : open(open_at_start) {}
  std::atomic<bool> open;
};

boost::asio::awaitable<core::Result<PathValidationResult>> is_valid_path_body(PreferenceState& shared,
                                                                              std::filesystem::path path,
                                                                              bool setup_mode);
// Only while `setup` is open, and only to an absolute path that is not the root and, where it
// exists, is a folder (links followed).
boost::asio::awaitable<core::Result<void>> change_without_migration_body(PreferenceState& shared,
                                                                         DatabaseState& database,
                                                                         InitialSetupState& setup,
                                                                         std::filesystem::path new_path);
// Checks the target, then moves the tree as a background task; answers the task's id.
boost::asio::awaitable<core::Result<std::uint64_t>> migrate_body(PreferenceState& shared, DatabaseState& database,
                                                                 ::app::commands::task::ContainerState& container,
                                                                 const AppHandle& app, std::filesystem::path new_path);

}  // namespace app::commands::preference::item_dir

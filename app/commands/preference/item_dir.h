#pragma once
// The item directory: checking a candidate folder, changing the path without moving anything,
// and moving the whole tree to a new folder as a background task.
#include "app/command.h"
#include "model/describe.h"

namespace quorvel_client_lib::commands::preference::item_dir {

enum class PathValidationResult { Valid, InvalidPath, NotADirectory, NotEmpty, UnableToCreateDirectory };

constexpr auto describe_type(model::describe::tag<PathValidationResult>) {
  using model::describe::value;
  using R = PathValidationResult;
  return model::describe::enumeration<R>(
      "PathValidationResult", "::quorvel_client_lib::commands::preference::item_dir:10:1",
      "app/commands/preference/item_dir.h", value(R::Valid, "Valid"), value(R::InvalidPath, "InvalidPath"),
      value(R::NotADirectory, "NotADirectory"), value(R::NotEmpty, "NotEmpty"),
      value(R::UnableToCreateDirectory, "UnableToCreateDirectory"));
}

command::Command is_valid_path_for_new_item_directory();
command::Command change_item_directory_path_without_migration();
command::Command migrate_item_directory_path();

}  // namespace quorvel_client_lib::commands::preference::item_dir

#pragma once
// register_user_item: an item the user describes by hand.
#include <string>
#include <string_view>

#include "app/command.h"

namespace quorvel_client_lib::commands::items {

// A fresh version 4 UUID from the system's random source, lower case and hyphenated.
std::string random_uuid_v4();

// The name a "temp_" thumbnail is given to keep: a new UUID, ".", and the submitted name's
// extension (the text after its last "."; "png" when it has none).
std::string permanent_thumbnail_name(std::string_view submitted);

// Whether a submitted thumbnail file name may name a file of the thumbnails folder: one plain
// component (not empty, ".", ".." nor holding "/", "\", ":" or NUL).
bool is_plain_thumbnail_name(std::string_view name);

command::Command register_user_item();

}  // namespace quorvel_client_lib::commands::items

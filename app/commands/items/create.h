#pragma once
// An item the user describes by hand.
#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>

#include "app/app.h"
#include "app/commands/common.h"
#include "core/result.h"
#include "model/params.h"

namespace app::commands::items {

// A fresh version 4 UUID from the system's random source, lower case and hyphenated.
std::string random_uuid_v4();

// The name a "temp_" thumbnail is given to keep: a new UUID, ".", and the submitted name's
// extension (the text after its last "."; "png" when it has none).
std::string permanent_thumbnail_name(std::string_view submitted);

// Whether a submitted thumbnail file name may name a file of the thumbnails folder: one plain
// component (not empty, ".", ".." nor holding "/", "\", ":" or NUL).
bool is_plain_thumbnail_name(std::string_view name);

boost::asio::awaitable<core::Result<std::string>> register_user_item_body(DatabaseState& database,
                                                                          PreferenceState& preference, const AppHandle&,
                                                                          model::params::CreateUserItemParams req);

}  // namespace app::commands::items

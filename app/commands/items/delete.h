#pragma once
// A library item leaves the library with its rows, folder and thumbnail.
#include <boost/asio/awaitable.hpp>

#include <string>

#include "app/app.h"
#include "app/commands/common.h"
#include "core/result.h"

namespace app::commands::items {

boost::asio::awaitable<core::Result<void>> delete_item_body(DatabaseState& database, PreferenceState& preference,
                                                            const AppHandle&, std::string item_id);

}  // namespace app::commands::items

#pragma once
// A new name for an item the user described by hand.
#include <boost/asio/awaitable.hpp>

#include <string>

#include "app/commands/common.h"
#include "core/result.h"

namespace app::commands::items {

boost::asio::awaitable<core::Result<void>> update_user_item_name_body(DatabaseState& database, std::string user_item_id,
                                                                      std::string name);

}  // namespace app::commands::items

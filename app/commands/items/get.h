#pragma once
// The item readers for the interface: the whole library, and one item by id.
#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

#include "app/commands/common.h"
#include "app/commands/items/items_json.h"
#include "core/result.h"
#include "model/items.h"

namespace app::commands::items {

boost::asio::awaitable<core::Result<ItemsJson>> get_all_items_body(DatabaseState& database);
boost::asio::awaitable<core::Result<std::optional<model::items::Item>>> get_item_by_id_body(DatabaseState& database,
                                                                                            std::string item_id);

}  // namespace app::commands::items

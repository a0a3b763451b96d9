#pragma once
// The bodies that take an item out of a list and delete a list.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>

#include "app/commands/common.h"
#include "core/result.h"

namespace app::commands::lists {

boost::asio::awaitable<core::Result<void>> remove_item_from_list_body(DatabaseState& db, int64_t list_id,
                                                                      std::string item_id);
boost::asio::awaitable<core::Result<void>> delete_list_by_id_body(DatabaseState& db, int64_t list_id);

}  // namespace app::commands::lists

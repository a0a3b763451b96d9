/*
 * Three lazy coroutines over one DatabaseState: nothing runs until the awaitable is awaited, and
 * the state is taken by reference, so it must outlive the call.
 */
#pragma once
// The list readers: one list, every list, and the items of one.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <vector>

#include "app/commands/common.h"
#include "core/result.h"
#include "model/items.h"
#include "model/lists.h"

namespace app::commands::lists {

// Two layers: an error means the read failed, an empty optional means no such list.
boost::asio::awaitable<core::Result<std::optional<model::lists::List>>> get_list_by_id_body(DatabaseState& db,
                                                                                            int64_t list_id);
boost::asio::awaitable<core::Result<std::vector<model::lists::List>>> get_all_lists_body(DatabaseState& db);
boost::asio::awaitable<core::Result<std::vector<model::items::Item>>> get_all_list_items_body(DatabaseState& db,
                                                                                              int64_t list_id);

}  // namespace app::commands::lists

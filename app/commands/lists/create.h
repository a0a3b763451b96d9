/*
 * Both coroutines take their params by value, so each owns its arguments while suspended, and both
 * report failure through core::Result.
 */
#pragma once
// The bodies that make a list and fill it.
#include <boost/asio/awaitable.hpp>

#include <cstdint>

#include "app/commands/common.h"
#include "core/result.h"
#include "model/params.h"

namespace app::commands::lists {

// On success the value is the new list's id.
boost::asio::awaitable<core::Result<int64_t>> create_list_body(DatabaseState& db,
                                                               model::params::CreateListParams params);
boost::asio::awaitable<core::Result<void>> add_items_to_list_body(DatabaseState& db,
                                                                  model::params::AddItemsToListParams params);

}  // namespace app::commands::lists

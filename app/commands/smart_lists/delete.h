#pragma once
// The body that deletes a smart list.
#include <boost/asio/awaitable.hpp>

#include <cstdint>

#include "app/commands/common.h"
#include "core/result.h"

namespace app::commands::smart_lists {

boost::asio::awaitable<core::Result<bool>> delete_smart_list_by_id_body(DatabaseState& db, int64_t smart_list_id);

}  // namespace app::commands::smart_lists

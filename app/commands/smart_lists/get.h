#pragma once
// The smart-list readers: one smart list, and every smart list.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <vector>

#include "app/commands/common.h"
#include "core/result.h"
#include "model/smart_lists.h"

namespace app::commands::smart_lists {

boost::asio::awaitable<core::Result<std::optional<model::smart_lists::SmartList>>> get_smart_list_by_id_body(
    DatabaseState& db, int64_t smart_list_id, bool omit_criteria);
boost::asio::awaitable<core::Result<std::vector<model::smart_lists::SmartList>>> get_all_smart_lists_body(
    DatabaseState& db, bool omit_criteria);

}  // namespace app::commands::smart_lists

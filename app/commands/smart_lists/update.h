#pragma once
// The bodies that change a smart list's title and description, and its criteria.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "app/commands/common.h"
#include "core/result.h"
#include "model/smart_lists.h"

namespace app::commands::smart_lists {

boost::asio::awaitable<core::Result<void>> update_smart_list_title_and_description_body(
    DatabaseState& db, int64_t id, std::optional<std::string> title, std::optional<std::string> description);
boost::asio::awaitable<core::Result<void>> update_smart_list_criteria_body(
    DatabaseState& db, int64_t id, model::smart_lists::SmartListCriteria criteria);

}  // namespace app::commands::smart_lists

#pragma once
// The body that changes a list's title and description.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "app/commands/common.h"
#include "core/result.h"

namespace app::commands::lists {

boost::asio::awaitable<core::Result<void>> update_list_title_and_description_body(
    DatabaseState& db, int64_t list_id, std::optional<std::string> title, std::optional<std::string> description);

}  // namespace app::commands::lists

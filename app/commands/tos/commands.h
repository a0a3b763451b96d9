#pragma once
// The bodies of the terms-of-service commands: whether the latest terms still need the user's
// agreement, and recording it.
#include <boost/asio/awaitable.hpp>

#include <cstdint>

#include "app/commands/common.h"
#include "core/result.h"

namespace app::commands::tos {

// The terms version this program requires; raising it asks every user to agree again.
inline constexpr std::int64_t LATEST_TOS_VERSION = 1;

boost::asio::awaitable<core::Result<bool>> is_required_to_agree_latest_tos_body(DatabaseState& database);
boost::asio::awaitable<core::Result<void>> agree_latest_tos_body(DatabaseState& database);

}  // namespace app::commands::tos

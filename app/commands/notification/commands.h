#pragma once
// The bodies of the notification commands: the list, and marking one or all as read.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <vector>

#include "app/commands/common.h"
#include "core/result.h"
#include "model/notification.h"

namespace app::commands::notification {

boost::asio::awaitable<core::Result<std::vector<model::notification::Notification>>> get_notifications_body(
    DatabaseState& database);
boost::asio::awaitable<core::Result<void>> mark_notification_as_read_body(DatabaseState& database,
                                                                          std::int64_t notification_id);
boost::asio::awaitable<core::Result<void>> mark_all_notifications_as_read_body(DatabaseState& database);

}  // namespace app::commands::notification

#pragma once
// Writing notification rows.
#include <cstdint>

#include "core/result.h"
#include "database/sql/connection.h"
#include "model/notification.h"

namespace database::notification {

// A row with a null title, unread, created now; answers its id.
// "Failed to register notification: "
core::Result<int64_t> register_notification(sql::Connection& connection,
                                            const model::notification::NotificationContent& content);

}  // namespace database::notification

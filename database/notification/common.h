#pragma once
// Listing the notifications of the last 30 days, newest first, and in the same pass removing the
// read ones that have aged out.
#include <cstdint>
#include <vector>

#include "core/result.h"
#include "database/sql/connection.h"
#include "model/notification.h"

namespace database::notification {

inline constexpr std::int64_t NOTIFICATION_MAX_AGE = 2'592'000;  // seconds: 30 days

// Rows whose date or content cannot be read are logged and skipped. Every read row whose id is at
// most the newest outdated row's id is deleted; a failed deletion is logged, never answered.
// "Failed to get notifications: "
core::Result<std::vector<model::notification::Notification>> fetch_notifications(sql::Connection& connection);

}  // namespace database::notification

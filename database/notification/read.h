#pragma once
// Marking notifications read.
#include <cstdint>

#include "core/result.h"
#include "database/sql/connection.h"

namespace database::notification {

// Whether or not a row has the id. "Failed to mark as read: "
core::Result<void> mark_notification_read(sql::Connection& connection, std::int64_t id);
// Every stored row. "Failed to mark as read all: "
core::Result<void> mark_all_notifications_read(sql::Connection& connection);

}  // namespace database::notification

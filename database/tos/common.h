#pragma once
// The terms-of-service agreements: one row per agreed version.
#include <cstdint>
#include <optional>

#include "core/result.h"
#include "database/sql/connection.h"

namespace database::tos {

// The highest agreed version, none when nothing is agreed. "Failed to get agreed tos version: "
core::Result<std::optional<std::int64_t>> get_latest_agreed_tos_version(sql::Connection& connection);
// The agreement time takes the column's default. "Failed to agree latest tos: "
core::Result<void> insert_tos_agreement(sql::Connection& connection, std::int64_t version);

}  // namespace database::tos

#pragma once
// Opening and migrating `data.db`, once per process during set-up.
#include <boost/asio/awaitable.hpp>

#include <filesystem>

#include "core/result.h"
#include "database/sql/pool.h"

namespace database {

// Opens the pool on the file (creating folder and file when missing) and brings the schema to the
// newest migration. On a failed migration the pool is closed before the error text is returned.
// Runs its SQLite work on the runtime's blocking pool; await it on the runtime.
boost::asio::awaitable<core::Result<sql::Pool>> init_database(std::filesystem::path path);

// Set-up's database step for a resolved path, with set-up's records under "quorvel_client_lib":
// "Database path: " + path (info) before, then "Successfully initialized database" (info) or
// "Failed to get database pool: " + the error (error), which is also returned.
boost::asio::awaitable<core::Result<sql::Pool>> connect_database_task(std::filesystem::path path);

}  // namespace database

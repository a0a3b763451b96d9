#pragma once
// Opening `data.db` as the program's pool of one connection.
#include <filesystem>

#include "core/result.h"
#include "database/sql/connection.h"
#include "database/sql/pool.h"

namespace database::connection {

// The settings every connection to the file gets.
sql::ConnectOptions connect_options(const std::filesystem::path& path);

// Creates the containing folder (and those above it) when missing, then creates the pool.
// Failures: the operating system's error for the folder, SQLite's error for the file.
core::Result<sql::Pool> open_database(const std::filesystem::path& path);

// Creates the pool with the program's pool settings (one connection, opened at once).
core::Result<sql::Pool> create_pool(const sql::ConnectOptions& options);

}  // namespace database::connection

#pragma once
// The SQL layer's error texts.
#include <string>
#include <string_view>

struct sqlite3;

namespace database::sql {

// "error returned from database: (code: N) <message>", N being SQLite's extended result code.
std::string database_error(int extended_code, std::string_view message);
// The same text for the last failure on a connection.
std::string database_error(sqlite3* db);
// The same text for a result code without a connection to ask (the code's standard message).
std::string database_error(int extended_code);

inline constexpr std::string_view kRowNotFound = "no rows returned by a query that expected to return at least one row";
inline constexpr std::string_view kPoolTimedOut = "pool timed out while waiting for an open connection";
inline constexpr std::string_view kPoolClosed = "attempted to acquire a connection on a closed pool";

}  // namespace database::sql

/*
 * Formats SQLite failures as one message with the extended code and a text, taken from the
 * connection or from the code alone.
 */
#include "database/sql/error.h"

#include <fmt/format.h>
#include <sqlite3.h>

namespace database::sql {

std::string database_error(int extended_code, std::string_view message) {
  return fmt::format("error returned from database: (code: {}) {}", extended_code, message);
}

std::string database_error(sqlite3* db) {
  // Without a handle there is no error state to read, so it is reported as out of memory.
  if (db == nullptr) return database_error(SQLITE_NOMEM, sqlite3_errstr(SQLITE_NOMEM));
  return database_error(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

std::string database_error(int extended_code) { return database_error(extended_code, sqlite3_errstr(extended_code)); }

}  // namespace database::sql

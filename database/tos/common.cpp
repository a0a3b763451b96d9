/*
 * Reads and records agreed terms versions, putting a fixed phrase before the SQL layer's error
 * text so that a caller can tell which step failed.
 */
#include "database/tos/common.h"

namespace database::tos {

core::Result<std::optional<std::int64_t>> get_latest_agreed_tos_version(sql::Connection& connection) {
  // With LIMIT 1 an empty table yields no row, whereas MAX(version) would yield one row holding
  // NULL.
  auto row = connection.fetch_optional("SELECT version FROM tos_agreements ORDER BY version DESC LIMIT 1");
  if (!row) return core::fail("Failed to get agreed tos version: " + row.error());
  // Nothing agreed yet is a success holding an empty optional, distinct from a failed read.
  if (!*row) return std::optional<std::int64_t>{};
  auto version = (*row)->get<std::int64_t>(0);
  if (!version) return core::fail("Failed to get agreed tos version: " + version.error());
  return std::optional<std::int64_t>(*version);
}

core::Result<void> insert_tos_agreement(sql::Connection& connection, std::int64_t version) {
  auto done = connection.execute("INSERT INTO tos_agreements (version) VALUES ($1)", sql::values(version));
  if (!done) return core::fail("Failed to agree latest tos: " + done.error());
  return {};
}

}  // namespace database::tos

/*
 * Brings a database up to date by comparing its stored version with the ordered migration list.
 * `migrate` reads the version, keeps the newer migrations and hands them to `apply_migrations`,
 * which runs them and records their versions in one transaction. Either all pending steps take
 * effect or none does.
 */
#include "database/schema/schema.h"

#include "database/schema/migration/m20250820.h"
#include "database/schema/migration/m20251110.h"
#include "database/schema/migration/m20251121.h"
#include "database/schema/migration/m20260114.h"

namespace database::schema {

MigrationList migrations() {
  MigrationList list;
  // Order matters: later entries alter tables that this one creates.
  list.push_back(std::make_unique<M20250820>());
  list.push_back(std::make_unique<M20251110>());
  list.push_back(std::make_unique<M20251121>());
  list.push_back(std::make_unique<M20260114>());
  return list;
}

core::Result<std::optional<uint32_t>> read_schema_version(sql::Connection& connection) {
  if (auto r = connection.execute("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER)"); !r)
    return std::unexpected(std::move(r.error()));
  auto row = connection.fetch_optional("SELECT version FROM schema_version");
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return std::optional<uint32_t>{};
  auto version = (*row)->get<std::optional<uint32_t>>(0);
  if (!version) return std::unexpected(std::move(version.error()));
  // A NULL version becomes 0, which `migrate` treats like a missing row.
  return std::optional<uint32_t>(version->value_or(0));
}

core::Result<void> apply_migrations(sql::Connection& connection, std::span<const std::unique_ptr<Migration>> pending) {
  auto transaction = sql::Transaction::begin(connection);
  if (!transaction) return std::unexpected(std::move(transaction.error()));
  for (const auto& migration : pending) {
    if (auto up = migration->up(*transaction); !up) {
      // If the rollback fails too, its error is returned in place of the migration's.
      if (auto rolled_back = transaction->rollback(); !rolled_back) return rolled_back;
      return up;
    }
    // Binds the only placeholder, in the INSERT; the DELETE before it keeps the table at one row.
    const sql::Value version{static_cast<int64_t>(migration->version())};
    // On failure the transaction is dropped unfinished and rolls back.
    if (auto r = connection.execute("DELETE FROM schema_version; INSERT INTO schema_version (version) VALUES (?);",
                                    std::span(&version, 1));
        !r)
      return std::unexpected(std::move(r.error()));
  }
  return transaction->commit();
}

core::Result<void> migrate(sql::Connection& connection) {
  auto current = read_schema_version(connection);
  if (!current) return std::unexpected(std::move(current.error()));
  const uint32_t version = current->value_or(0);
  MigrationList all = migrations();
  MigrationList pending;
  // The list's order carries over to `pending`. With 20251121 stored, for example, 20260114 still
  // qualifies.
  for (auto& migration : all)
    if (migration->version() > version) pending.push_back(std::move(migration));
  return apply_migrations(connection, pending);
}

}  // namespace database::schema

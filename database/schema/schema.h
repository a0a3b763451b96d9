#pragma once
// The versioned schema and its runner: every pending migration is applied in one transaction,
// and `schema_version` keeps the version of the last one applied.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/result.h"
#include "database/sql/connection.h"
#include "database/sql/pool.h"
#include "database/sql/transaction.h"

namespace database::schema {

// One schema change. Implementations hold no data.
class Migration {
 public:
  virtual ~Migration() = default;
  // The migration's date as yyyymmdd.
  virtual uint32_t version() const = 0;
  // Runs the migration's SQL inside the runner's open transaction; never begins or ends it.
  virtual core::Result<void> up(sql::Transaction& transaction) const = 0;
};

using MigrationList = std::vector<std::unique_ptr<Migration>>;

// All migrations in ascending version order (a fresh list on every call).
MigrationList migrations();

// The newest version the program knows.
inline constexpr uint32_t kLatestVersion = 20260114;

// Creates `schema_version` when missing and reads its first row (NULL counts as 0); none when the
// table has no row.
core::Result<std::optional<uint32_t>> read_schema_version(sql::Connection& connection);

// Applies the given migrations, in order, inside one transaction, recording each version. The
// transaction is begun and committed also when the list is empty.
core::Result<void> apply_migrations(sql::Connection& connection, std::span<const std::unique_ptr<Migration>> pending);

// Brings the database to the newest version.
core::Result<void> migrate(sql::Connection& connection);
// The same on the pool's connection, run on the runtime's blocking pool.
boost::asio::awaitable<core::Result<void>> migrate(const sql::Pool& pool);

}  // namespace database::schema

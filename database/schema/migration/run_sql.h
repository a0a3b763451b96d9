#pragma once
#include <string_view>

#include "core/result.h"
#include "database/sql/transaction.h"

namespace database::schema {

// What every migration's `up` does: drop the comment lines, then run the whole text in one
// execution on the transaction's connection.
core::Result<void> run_migration_sql(sql::Transaction& transaction, std::string_view text);

}  // namespace database::schema

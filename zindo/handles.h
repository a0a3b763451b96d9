#pragma once
// The shared handles the marketplace client is built from.
#include <memory>

#include "database/sql/pool.h"
#include "runtime/async_mutex.h"

namespace zindo {

// The database pool behind the `database` mutex, as the managed state holds it.
using DatabaseHandle = std::shared_ptr<runtime::AsyncMutex<database::sql::Pool>>;

}  // namespace zindo

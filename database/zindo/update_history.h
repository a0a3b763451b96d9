#pragma once
// When each marketplace item was last refreshed from the item API.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "core/datetime.h"
#include "core/result.h"
#include "database/sql/connection.h"

namespace database::zindo {

struct OutdatedItem {
  int64_t item_id = 0;
  std::optional<core::DateTime> last_updated_at;  // none: never refreshed
};

// The stored item refreshed longest ago (never-refreshed first), the excluded ids left out. The
// order is by instant, whatever offset each stored text carries.
// "Failed to poll most outdated zindo item: ", "Failed to parse last updated at: "
core::Result<std::optional<OutdatedItem>> select_most_outdated_zindo_item(sql::Connection& connection,
                                                                          std::span<const int64_t> excluded);

// The stored form: RFC 3339 in local time, numeric offset always, shortest exact fraction.
std::string update_history_text(const core::DateTime& at);

// "Failed to update zindo item update history: "
core::Result<void> record_zindo_item_update(sql::Connection& connection, int64_t item_id, const core::DateTime& now);

}  // namespace database::zindo

#pragma once
// The background loop that refreshes one stored item at a time (each about every six hours, at
// most one a second) and raises a notification for each stored variation that got new files.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/datetime.h"
#include "core/result.h"
#include "database/notification/factory.h"
#include "database/sql/connection.h"
#include "database/zindo/update_history.h"
#include "zindo/agent.h"

namespace app::update_checker {

using Clock = std::function<core::DateTime()>;
// Emits "new-notification-event"; its error is logged, never returned.
using EmitNewNotification = std::function<core::Result<void>()>;

inline constexpr int64_t kRefreshAfterSeconds = 21600;
inline constexpr int64_t kRetryAfterSeconds = 3600;

class ZindoItemUpdateChecker {
 public:
  ZindoItemUpdateChecker(std::shared_ptr<zindo::agent::ZindoInformationAgent> agent, zindo::DatabaseHandle database,
                         database::notification::NotificationFactoryHandle notification_factory,
                         EmitNewNotification emit, Clock clock = {});

  // Never returns: a pass, then the rest of the second, again.
  boost::asio::awaitable<void> run();
  // One pass.
  boost::asio::awaitable<core::Result<void>> check();

  const std::unordered_map<int64_t, core::DateTime>& retry_after() const { return retry_after_; }

 private:
  std::shared_ptr<zindo::agent::ZindoInformationAgent> agent_;
  zindo::DatabaseHandle database_;
  database::notification::NotificationFactoryHandle notification_factory_;
  EmitNewNotification emit_;
  Clock clock_;
  std::unordered_map<int64_t, core::DateTime> retry_after_;
  // The last selection and the state of the database it was made in. While the database stays in
  // that state and the exclusion list is the same, the statement would answer the same row: an
  // idle pass then costs the one statement that reads the state, not a pass over every item.
  struct Selection {
    database::sql::DatabaseState state;
    std::vector<int64_t> excluded;
    std::optional<database::zindo::OutdatedItem> row;
  };
  std::optional<Selection> last_selection_;
};

}  // namespace app::update_checker

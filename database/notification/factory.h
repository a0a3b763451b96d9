#pragma once
// Creates notification rows. Shared behind its own mutex by the update checker and the import
// pipeline; its users lock the factory first and the database inside it, never the reverse, and
// emit "new-notification-event" themselves once their rows are written.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"
#include "database/sql/connection.h"
#include "database/sql/pool.h"
#include "model/notification.h"
#include "runtime/async_mutex.h"

namespace database::notification {

class NotificationFactory {
 public:
  // `database` is the pool behind the `database` mutex, as the managed state holds it.
  explicit NotificationFactory(std::shared_ptr<runtime::AsyncMutex<sql::Pool>> database)
      : database_(std::move(database)) {}

  const std::shared_ptr<runtime::AsyncMutex<sql::Pool>>& database() const { return database_; }

  // One row for the content on the caller's connection (inside its transaction when it has one).
  static core::Result<void> create_notification(sql::Connection& connection,
                                                const model::notification::NotificationContent& content);

  // A "latest downloadable available" row for a variation the library stores; nothing for a
  // variation it does not. Answers whether a row was written.
  static core::Result<bool> create_latest_downloadable_notification(sql::Connection& connection, int64_t variation_id,
                                                                    const std::vector<std::string>& names);

  // A "download failed" row for a variation the library stores; nothing for one it does not.
  // Answers whether a row was written.
  static core::Result<bool> create_download_failed(sql::Connection& connection, int64_t variation_id,
                                                   const model::notification::DownloadFailedDetails& details);

 private:
  std::shared_ptr<runtime::AsyncMutex<sql::Pool>> database_;
};

using NotificationFactoryHandle = std::shared_ptr<runtime::AsyncMutex<NotificationFactory>>;

}  // namespace database::notification

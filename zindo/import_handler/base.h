#pragma once
// The import queue of the process: admits the downloads of one marketplace item at a time,
// starts each file's download task and import job, or registers the item as skipped.
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/result.h"
#include "database/notification/factory.h"
#include "runtime/async_mutex.h"
#include "task/cancellable_task.h"
#include "zindo/import_handler/common.h"
#include "zindo/import_handler/definitions.h"
#include "zindo/import_handler/download_manager.h"
#include "zindo/import_handler/downloader.h"
#include "zindo/import_handler/event_emitter.h"

namespace runtime {
class Runtime;
}

namespace zindo::import_handler::base {

inline constexpr const char* kLogTarget = "zindo::import_handler::base";

using definitions::ImportFileRequest;

// The item summary registered when its files are not downloaded (skip mode).
struct SkippedImportRequest {
  std::string name;
  std::string shop_name;
  std::optional<std::string> thumbnail_url;
  int64_t zindo_item_id = 0;
  int64_t variation_id = 0;
};

// The refusal of `enqueue`.
struct ImportError {
  struct QueueFull {
    std::size_t remaining = 0;
  };
  struct StartDownload {
    std::string text;
  };
  std::variant<QueueFull, StartDownload> value;

  // "Download queue size exceeds the limit: (remaining: N)" or "Failed to start download: …".
  std::string text() const;
};

using TaskContainerHandle = std::shared_ptr<runtime::AsyncMutex<task::TaskContainer>>;

struct ImportHandlerOptions {
  downloader::DownloaderOptions downloader;
};

class ZindoImportHandler;
using ImportHandlerState = runtime::AsyncMutex<ZindoImportHandler>;
using ImportHandlerHandle = std::shared_ptr<ImportHandlerState>;

class ZindoImportHandler {
 public:
  // Builds the downloader (user agent "Quorvel/" + version), the entry map and the emitter,
  // whose loop starts here and runs for the life of the process.
  static core::Result<ImportHandlerHandle> create(
      const std::string& version, runtime::Runtime& runtime, event_emitter::OutletHandle outlet,
      TaskContainerHandle task_container, database::notification::NotificationFactoryHandle notification_factory,
      download_manager::DownloadManagerHandle download_manager, ImportHandlerOptions options = {});

  // Admits the requests as a whole, or none of them when the running downloads leave too little
  // room. An empty list registers `skipped` as an item whose downloads are skipped. The caller
  // holds the handler's mutex for the whole call.
  boost::asio::awaitable<std::expected<void, ImportError>> enqueue(std::vector<ImportFileRequest> requests,
                                                                   SkippedImportRequest skipped);

  const common::EntriesHandle& entries() const { return entries_; }
  downloader::Downloader& downloader() { return *downloader_; }

  // Built by `create`.
  ZindoImportHandler(event_emitter::OutletHandle outlet, TaskContainerHandle task_container,
                     database::notification::NotificationFactoryHandle notification_factory,
                     download_manager::DownloadManagerHandle download_manager,
                     std::unique_ptr<downloader::Downloader> downloader, common::EntriesHandle entries,
                     event_emitter::EmitterHandle event_emitter);

 private:
  event_emitter::OutletHandle outlet_;
  TaskContainerHandle task_container_;
  database::notification::NotificationFactoryHandle notification_factory_;
  download_manager::DownloadManagerHandle download_manager_;
  std::unique_ptr<downloader::Downloader> downloader_;
  common::EntriesHandle entries_;
  event_emitter::EmitterHandle event_emitter_;
  std::atomic<int64_t> next_import_id_{0};
};

}  // namespace zindo::import_handler::base

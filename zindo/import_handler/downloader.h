#pragma once
// File downloads: one task per file in the downloader's own task container, at most five
// transfers at once (FIFO), at most ten tasks running. Each task reports on the file's watch
// channel and writes beside the destination, renaming onto it only once the body is complete.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/result.h"
#include "runtime/async_mutex.h"
#include "runtime/semaphore.h"
#include "runtime/watch.h"
#include "task/cancellable_task.h"
#include "zindo/import_handler/common.h"

namespace zindo::import_handler::downloader {

inline constexpr const char* kLogTarget = "zindo::import_handler::downloader";
inline constexpr std::size_t MAX_CONCURRENT_DOWNLOADS = 5;
inline constexpr std::size_t DOWNLOAD_QUEUE_LIMIT = 10;

using StateSender = runtime::WatchSender<common::ImportEventMessage>;
using StateReceiver = runtime::WatchReceiver<common::ImportEventMessage>;

struct DownloaderOptions {
  // A transfer slower than `low_speed_bytes` per second for `low_speed_time` is abandoned, so a
  // stalled server cannot hold a permit and a queue place for ever.
  long low_speed_bytes = 1;
  std::chrono::seconds low_speed_time{60};
  std::chrono::milliseconds connect_timeout{30'000};
  // The marketplace's web origin whose sign-in page marks an expired link; empty: the hosts
  // setting.
  std::string web_base;
};

// The parts of one transfer that every download shares.
struct Client {
  std::string user_agent;
  DownloaderOptions options;
  std::string web_host;  // host of the web origin, lower case
};

class Downloader {
 public:
  Downloader(runtime::Runtime& runtime, std::string version, DownloaderOptions options = {});

  // DOWNLOAD_QUEUE_LIMIT minus the running download tasks.
  boost::asio::awaitable<std::size_t> remaining_slots();
  // Starts the file's download task; "Download queue is full" when ten are running.
  boost::asio::awaitable<core::Result<task::TaskId>> start_download(std::string url, std::filesystem::path destination,
                                                                    StateSender sender, int64_t import_id);
  // The running download tasks; forgets (and logs the failures of) those that have ended.
  boost::asio::awaitable<std::size_t> count_active_downloads();

  const std::shared_ptr<runtime::AsyncSemaphore>& semaphore() const { return semaphore_; }

 private:
  std::shared_ptr<const Client> client_;
  runtime::AsyncMutex<task::TaskContainer> download_tasks_;
  runtime::AsyncMutex<std::unordered_map<int64_t, task::TaskId>> active_downloads_;
  std::shared_ptr<runtime::AsyncSemaphore> semaphore_;
};

// The body of one download task.
boost::asio::awaitable<core::Result<void>> download_file(std::string url, std::filesystem::path destination,
                                                         StateSender sender,
                                                         std::shared_ptr<runtime::AsyncSemaphore> semaphore,
                                                         std::shared_ptr<const Client> client, int64_t import_id);

// The size a Content-Length value gives: visible ASCII, an optional "+", then decimal digits that
// fit in 64 bits; none otherwise.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

}  // namespace zindo::import_handler::downloader

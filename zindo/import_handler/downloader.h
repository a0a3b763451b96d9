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
#include <utility>

#include "core/result.h"
#include "runtime/abort_handle.h"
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
  // A transfer whose mean rate over a whole `min_average_window` stays below
  // `min_average_bytes` per second is abandoned too: a host that drips just above the floor
  // would otherwise hold its permit for ever. 512 B/s (4 kbit/s) is a quarter of the slowest
  // throttled mobile plans (16 kbit/s) and a fourteenth of a 56k modem, and five minutes is long
  // enough that a passing stall of a real link (a roam, a busy cell) averages out.
  long min_average_bytes = 512;
  std::chrono::seconds min_average_window{300};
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

// Aborts a download task when dropped. Its import job holds it: once the job is gone (cancelled,
// or ended for any reason) nobody reads or keeps what the transfer fetches, so the transfer ends
// and its permit and queue place are free at once.
class DownloadStop {
 public:
  DownloadStop() = default;
  explicit DownloadStop(runtime::AbortHandle handle) : handle_(std::move(handle)) {}
  DownloadStop(DownloadStop&& other) noexcept : handle_(std::exchange(other.handle_, std::nullopt)) {}
  DownloadStop& operator=(DownloadStop&& other) noexcept {
    if (this != &other) {
      stop();
      handle_ = std::exchange(other.handle_, std::nullopt);
    }
    return *this;
  }
  DownloadStop(const DownloadStop&) = delete;
  DownloadStop& operator=(const DownloadStop&) = delete;
  ~DownloadStop() { stop(); }

 private:
  void stop() {
    if (handle_) handle_->abort();
    handle_.reset();
  }
  std::optional<runtime::AbortHandle> handle_;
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
  // What ends the download task `id` when dropped; one that does nothing for an unknown id.
  boost::asio::awaitable<DownloadStop> stop_on_drop(task::TaskId id);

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

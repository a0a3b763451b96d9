/*
 * Admits a batch of file downloads and starts a download and an import job for each file, or
 * records an item whose files are not downloaded. A batch first passes a check for free slots,
 * then gets all its destinations reserved, and only after that are its files started in order. One
 * number from a shared counter ties together a file's download, its progress messages and its
 * entry in the map that the handler shares with the event emitter. Each mutex is held just for the
 * step that needs it.
 */
#include "zindo/import_handler/base.h"

#include <fmt/format.h>

#include "logging/log.h"
#include "runtime/blocking.h"
#include "runtime/watch.h"
#include "zindo/import_handler/destination.h"
#include "zindo/import_handler/import_job.h"

namespace zindo::import_handler::base {
namespace {

using common::ImportEntry;
using common::ProgressMessage;
using definitions::ImportPhase;
using Out = std::expected<void, ImportError>;

Out refused(ImportError error) { return std::unexpected(std::move(error)); }

// The claimed files from `first` on are nobody's now: they go from the disk with their claims.
void release_files(std::vector<destination::Reservation>& reservations, std::size_t first) {
  // The file is removed while its claim is still held, and the path has to be read before the
  // claim is replaced by an empty one. A failed removal is ignored, so the remaining files are
  // still handled. With four reservations and first = 2, the last two go.
  for (std::size_t i = first; i < reservations.size(); ++i) {
    std::error_code ec;
    std::filesystem::remove(reservations[i].path(), ec);
    reservations[i] = destination::Reservation();
  }
}

}  // namespace

std::string ImportError::text() const {
  if (const auto* full = std::get_if<QueueFull>(&value))
    return fmt::format("Download queue size exceeds the limit: (remaining: {})", full->remaining);
  // With two alternatives, whatever is not QueueFull must be StartDownload. A third alternative
  // would make this std::get throw.
  return "Failed to start download: " + std::get<StartDownload>(value).text;
}

ZindoImportHandler::ZindoImportHandler(event_emitter::OutletHandle outlet, TaskContainerHandle task_container,
                                       database::notification::NotificationFactoryHandle notification_factory,
                                       download_manager::DownloadManagerHandle download_manager,
                                       std::unique_ptr<downloader::Downloader> downloader,
                                       common::EntriesHandle entries, event_emitter::EmitterHandle event_emitter)
    : outlet_(std::move(outlet)),
      task_container_(std::move(task_container)),
      notification_factory_(std::move(notification_factory)),
      download_manager_(std::move(download_manager)),
      downloader_(std::move(downloader)),
      entries_(std::move(entries)),
      event_emitter_(std::move(event_emitter)) {}

core::Result<ImportHandlerHandle> ZindoImportHandler::create(
    const std::string& version, runtime::Runtime& runtime, event_emitter::OutletHandle outlet,
    TaskContainerHandle task_container, database::notification::NotificationFactoryHandle notification_factory,
    download_manager::DownloadManagerHandle download_manager, ImportHandlerOptions options) {
  auto downloader = std::make_unique<downloader::Downloader>(runtime, version, std::move(options.downloader));
  // This one map goes to both the emitter and the handler, so entries added by enqueue are visible
  // to the emitter.
  auto entries = std::make_shared<runtime::AsyncMutex<common::EntryMap>>();
  auto emitter = std::make_shared<runtime::AsyncMutex<event_emitter::ImportEventEmitter>>(runtime, outlet, entries);
  // Started before anyone else can reach it: nothing else holds the emitter yet.
  emitter->try_lock().value()->start();
  // The atomic counter makes the handler impossible to move, so it is built in place inside its
  // mutex. The outlet is moved only now because the emitter above needed its own copy.
  return std::make_shared<runtime::AsyncMutex<ZindoImportHandler>>(
      std::move(outlet), std::move(task_container), std::move(notification_factory), std::move(download_manager),
      std::move(downloader), std::move(entries), std::move(emitter));
}

boost::asio::awaitable<std::expected<void, ImportError>> ZindoImportHandler::enqueue(
    std::vector<ImportFileRequest> requests, SkippedImportRequest skipped) {
  if (requests.empty()) {
    // Skipped items draw from the same counter as downloads, so their ids never collide in the
    // map.
    const int64_t import_id = next_import_id_.fetch_add(1);
    ImportEntry entry;
    entry.name = skipped.name;
    entry.shop_name = skipped.shop_name;
    entry.thumbnail_url = skipped.thumbnail_url;
    entry.import_id = import_id;
    entry.zindo_item_id = skipped.zindo_item_id;
    entry.variation_id = skipped.variation_id;
    entry.phase = ImportPhase::DownloadSkipped;
    {
      // The entry is stored before the message with its id is sent, so the id can already be
      // looked up. The inner scope frees the map before the emitter is locked.
      auto map = co_await entries_->lock();
      map->insert_or_assign(import_id, std::move(entry));
    }
    {
      auto emitter = co_await event_emitter_->lock();
      // Without a sender the message is simply left out, and the item is still registered below.
      if (const auto& sender = emitter->sender()) {
        common::ImportEventMessage message = common::DownloadSkippedMessage{import_id};
        co_await sender->send(std::move(message));
      }
    }
    // The texts can be moved now, since the map entry took copies earlier. A missing thumbnail
    // leaves the item's own default.
    download_manager::ImportCompletedItem item;
    item.zindo_item_id = skipped.zindo_item_id;
    item.name = std::move(skipped.name);
    item.shop_name = std::move(skipped.shop_name);
    if (skipped.thumbnail_url) item.thumbnail = model::items::Thumbnail::url(std::move(*skipped.thumbnail_url));
    item.downloaded = false;
    {
      auto manager = co_await download_manager_->lock();
      manager->add(std::move(item));
    }
    co_return Out{};
  }

  const std::size_t remaining = co_await downloader_->remaining_slots();
  // A batch as large as the free room is accepted: four requests pass with four slots, while with
  // three they are refused and the error carries 3. Because the caller holds the handler's mutex,
  // no other enqueue can take slots between this count and the starts.
  if (remaining < requests.size()) {
    // A failed notice is only logged; the caller gets the refusal either way.
    if (auto sent = outlet_->queue_full(); !sent)
      logging::error(kLogTarget, "Failed to send import queue full event: {}", sent.error());
    ImportError error{ImportError::QueueFull{remaining}};
    co_return refused(std::move(error));
  }

  // Every destination is claimed, on disk and in this process, before any file starts: a batch
  // is admitted whole or not at all, so a name the disk refuses (one too long for it, say) leaves
  // no other file of the batch downloading for a link that failed. When another import took a
  // name meanwhile, the next free one is used instead.
  std::vector<destination::Reservation> reservations;
  reservations.reserve(requests.size());
  for (const auto& request : requests) {
    // The lambda refers to this local copy from the blocking pool, which is sound because the
    // coroutine waits for the result before the copy goes away.
    const std::filesystem::path wanted = request.destination;
    auto reserve = [&wanted] { return destination::reserve_file(wanted); };
    core::Result<destination::Reservation> reserved = co_await runtime::blocking(std::move(reserve));
    if (!reserved) {
      logging::error(kLogTarget, "Failed to start download: {}", reserved.error());
      // Nothing has started yet, so all claims made so far are given back: if the third file
      // fails, those of the first two. The disk work again runs on the blocking pool, and the
      // error text is moved out only after it was logged.
      auto release = [&reservations] { release_files(reservations, 0); };
      co_await runtime::blocking(std::move(release));
      ImportError error{ImportError::StartDownload{std::move(reserved.error())}};
      co_return refused(std::move(error));
    }
    reservations.push_back(std::move(*reserved));
  }

  for (std::size_t i = 0; i < requests.size(); ++i) {
    auto& request = requests[i];
    destination::Reservation& reserved = reservations[i];
    const int64_t import_id = next_import_id_.fetch_add(1);
    // The reserved path can differ from the wanted one, so it is written back before both the
    // download and the job receive the request.
    request.destination = reserved.path();

    // The channel starts with a queued state at zero progress, so its receiver has a value before
    // the download reports anything. The sending half goes to the download, the other to the job.
    common::ImportEventMessage initial = ProgressMessage{import_id, 0.0, ImportPhase::Queue};
    auto channel = runtime::watch_channel(std::move(initial));
    auto started =
        co_await downloader_->start_download(request.url, request.destination, std::move(channel.first), import_id);
    if (!started) {
      // Claims before i have already been moved into their jobs, so the release begins with the
      // file that could not start.
      release_files(reservations, i);
      ImportError error{ImportError::StartDownload{std::move(started.error())}};
      co_return refused(std::move(error));
    }

    downloader::DownloadStop download_stop = co_await downloader_->stop_on_drop(*started);

    // Filled with copies, and before the job's parts are built, because the request is moved away
    // there.
    ImportEntry entry;
    entry.name = request.name;
    entry.shop_name = request.shop_name;
    entry.thumbnail_url = request.thumbnail_url;
    entry.import_id = import_id;
    entry.zindo_item_id = request.zindo_item_id;
    entry.variation_id = request.variation_id;
    entry.is_zip = request.is_zip;
    entry.phase = ImportPhase::Queue;
    {
      // Stored before the job is spawned, so the job never runs without its entry.
      auto map = co_await entries_->lock();
      map->insert_or_assign(import_id, std::move(entry));
    }

    // From here the job owns the request, the reservation, the receiving half and the download's
    // stop; the locals they came from must not be used again. The handles are copied and stay
    // shared with the handler.
    auto parts = std::make_shared<import_job::ImportJobParts>(import_job::ImportJobParts{
        std::move(request), std::move(reserved), std::move(channel.second), import_id, entries_, event_emitter_,
        notification_factory_, download_manager_, outlet_, std::move(download_stop)});
    // Locked anew for each file and released at the end of the round, so the container is not held
    // while the next download is being started.
    auto container = co_await task_container_->lock();
    container->spawn(import_job::run_import_job(std::move(parts)));
  }
  co_return Out{};
}

}  // namespace zindo::import_handler::base

#include "zindo/import_handler/import_job.h"

#include <chrono>
#include <optional>
#include <string>

#include "archive/zip_extract.h"
#include "database/sql/with_connection.h"
#include "file/delete_on_drop.h"
#include "file/names.h"
#include "logging/log.h"
#include "logging/url_text.h"
#include "runtime/sleep.h"

namespace zindo::import_handler::import_job {
namespace {

using common::CompletedMessage;
using common::FailedMessage;
using common::ProgressMessage;
using definitions::ImportPhase;
using file::delete_on_drop::DeleteOnDrop;

// Stores the failure's notification under the factory's mutex and the pool's inside it.
boost::asio::awaitable<core::Result<bool>> store_failure(
    const database::notification::NotificationFactoryHandle& factory, int64_t variation_id,
    model::notification::DownloadFailedDetails details) {
  auto held = co_await factory->lock();
  auto pool = co_await held->database()->lock();
  auto work = [variation_id, &details](database::sql::Connection& c) {
    return database::notification::NotificationFactory::create_download_failed(c, variation_id, details);
  };
  core::Result<bool> stored = co_await ::database::sql::with_connection(*pool, std::move(work));
  co_return stored;
}

// The failure's reports: the Failed message, the log line, the notification and its event. The
// job ends with `result_text` unless the notification step fails.
boost::asio::awaitable<core::Result<void>> report_failure(ImportJobParts& parts,
                                                          const event_emitter::MessageSender* sender,
                                                          std::optional<std::string> failed_message,
                                                          std::string message) {
  if (failed_message && sender != nullptr) {
    common::ImportEventMessage failed = FailedMessage{std::move(*failed_message), parts.import_id};
    co_await sender->send(std::move(failed));
  }
  logging::error(kLogTarget, "{}", logging::url_text(message));
  model::notification::DownloadFailedDetails details;
  details.filename = parts.request.filename;
  details.error = message;
  core::Result<bool> stored =
      co_await store_failure(parts.notification_factory, parts.request.variation_id, std::move(details));
  if (!stored) {
    core::Result<void> failed = std::unexpected(std::move(stored.error()));
    co_return failed;
  }
  if (auto sent = parts.outlet->new_notification(); !sent)
    logging::error(kLogTarget, "Failed to send new notification event: {}", sent.error());
  core::Result<void> failed = core::fail(std::move(message));
  co_return failed;
}

}  // namespace

bool is_zip_destination(const std::filesystem::path& destination) {
  auto name = file::names::file_name(destination);
  if (!name) return false;
  auto extension = file::names::extension(*name);
  return extension && *extension == "zip";
}

boost::asio::awaitable<core::Result<void>> run_import_job(std::shared_ptr<ImportJobParts> shared) {
  ImportJobParts& parts = *shared;
  const std::filesystem::path destination = parts.destination.path();
  // The reserved file goes unless a finished plain file keeps it.
  DeleteOnDrop download_guard(destination);

  // Where the job's events go, when the interface listens.
  std::optional<event_emitter::MessageSender> sender;
  {
    auto emitter = co_await parts.event_emitter->lock();
    sender = emitter->sender();
  }
  const event_emitter::MessageSender* out = sender ? &*sender : nullptr;

  // Forward the download's reports, the newest at each wake-up, until it completes or fails.
  bool completed = false;
  std::optional<std::string> last_error;
  for (;;) {
    auto value = co_await parts.state.changed();
    if (!value) break;
    if (std::holds_alternative<CompletedMessage>(*value)) {
      completed = true;
      break;
    }
    if (auto* failed = std::get_if<FailedMessage>(&*value)) {
      last_error = failed->error;
      if (out != nullptr) {
        common::ImportEventMessage forwarded = FailedMessage{failed->error, parts.import_id};
        co_await out->send(std::move(forwarded));
      }
      break;
    }
    if (out != nullptr) co_await out->send(std::move(*value));
    co_await runtime::sleep(std::chrono::milliseconds(100));
  }

  // A failed download ends the job as Failed with the downloader's text.
  if (!completed) {
    std::string message = "Download failed: " + last_error.value_or("Unknown error");
    core::Result<void> failed = co_await report_failure(parts, out, std::nullopt, std::move(message));
    co_return failed;
  }

  if (!is_zip_destination(destination)) {
    download_guard.disarm();
  } else {
    {
      auto map = co_await parts.entries->lock();
      if (auto it = map->find(parts.import_id); it != map->end()) {
        it->second.progress = 0.0;
        it->second.phase = ImportPhase::Extracting;
      }
    }
    // An unpacking that fails ends the file as Failed, with the extractor's text, like a failed
    // download: the sheet must not show it extracting for ever.
    if (!destination.has_parent_path() || destination.parent_path().empty()) {
      core::Result<void> failed = co_await report_failure(parts, out, std::string("Failed to get parent directory"),
                                                          "Failed to get parent directory");
      co_return failed;
    }
    const std::string stem = file::names::file_stem(file::names::file_name(destination).value_or(""));
    const std::string folder_name = stem.empty() ? "extracted" : stem;
    auto folder = destination::reserve_folder(destination.parent_path() / folder_name);
    if (!folder) {
      std::string text = folder.error();
      core::Result<void> failed = co_await report_failure(parts, out, text, text);
      co_return failed;
    }
    DeleteOnDrop extraction_guard(folder->path());
    const int64_t import_id = parts.import_id;
    archive::zip_extract::ProgressCallback on_progress = [out, import_id](const std::string&, double percentage) {
      if (out != nullptr) out->try_send(ProgressMessage{import_id, percentage, ImportPhase::Extracting});
    };
    core::Result<void> extracted =
        co_await archive::zip_extract::extract_zip(destination, folder->path(), std::move(on_progress));
    if (!extracted) {
      std::string text = extracted.error();
      core::Result<void> failed = co_await report_failure(parts, out, text, text);
      co_return failed;
    }
    extraction_guard.disarm();
  }

  // Announce the completion and record the finished item; a ZIP's archive goes with its guard.
  if (out != nullptr) {
    common::ImportEventMessage done = CompletedMessage{parts.import_id};
    co_await out->send(std::move(done));
  }
  {
    auto manager = co_await parts.download_manager->lock();
    manager->add(std::move(parts.request).into_completed_item());
  }
  co_return core::Result<void>{};
}

}  // namespace zindo::import_handler::import_job

#pragma once
// The import job of one file: follows its download, unpacks a ZIP archive into a new folder
// beside it, records the finished import, or reports the failure with a notification.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>

#include "core/result.h"
#include "database/notification/factory.h"
#include "zindo/import_handler/common.h"
#include "zindo/import_handler/definitions.h"
#include "zindo/import_handler/destination.h"
#include "zindo/import_handler/download_manager.h"
#include "zindo/import_handler/downloader.h"
#include "zindo/import_handler/event_emitter.h"

namespace zindo::import_handler::import_job {

inline constexpr const char* kLogTarget = "zindo::import_handler::base";

struct ImportJobParts {
  definitions::ImportFileRequest request;
  // The destination this import claimed and created; only it is ever deleted by the job.
  destination::Reservation destination;
  downloader::StateReceiver state;
  int64_t import_id = 0;
  common::EntriesHandle entries;
  event_emitter::EmitterHandle event_emitter;
  database::notification::NotificationFactoryHandle notification_factory;
  download_manager::DownloadManagerHandle download_manager;
  event_emitter::OutletHandle outlet;
  // Ends the file's download task with the job: whether the job is cancelled before it starts,
  // while it waits or after, nobody is left to take what the transfer brings.
  downloader::DownloadStop download_stop;
};

boost::asio::awaitable<core::Result<void>> run_import_job(std::shared_ptr<ImportJobParts> parts);

// Whether the job unpacks the file: its extension is exactly "zip".
bool is_zip_destination(const std::filesystem::path& destination);

}  // namespace zindo::import_handler::import_job

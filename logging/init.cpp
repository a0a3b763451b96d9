#include "logging/init.h"

#include <memory>

#include "logging/file_logger.h"
#include "logging/purge.h"
#include "logging/worker.h"

namespace logging {

void init_logging(const std::filesystem::path& log_folder) {
  auto [sender, receiver] = make_channel<LogMessage>();
  set_max_level(Level::Debug);
  auto logger = std::make_unique<FileLogger>(std::move(sender));
  FileLogger& installed = *logger;  // owned by the facade for the rest of the process
  if (!set_logger(std::move(logger))) stop_program("error while setting logger");
  start_file_logging(std::move(receiver), log_folder, installed).detach();
  (void)purge_outdated_logs(log_folder, installed);
}

}  // namespace logging

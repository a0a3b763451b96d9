#pragma once
// Installs the file logger for the whole process.
#include <filesystem>

namespace logging {

// Called once, first thing at set-up: debug becomes the highest level, the file logger is
// installed, this run's file in `log_folder` is opened with its "logging" thread, and log
// files older than the retention period are deleted. A second call stops the program.
void init_logging(const std::filesystem::path& log_folder);

}  // namespace logging

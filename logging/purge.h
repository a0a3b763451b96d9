#pragma once
// Deletes the log files of earlier runs once they are older than the retention period.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/datetime.h"
#include "core/result.h"
#include "logging/log.h"

namespace logging {

inline constexpr int64_t LOG_RETENTION = 1'209'600;  // seconds: 14 days

// The UTC time of a log file name's stamp, "%Y-%m-%d_%H-%M-%S.%6f", the whole text and nothing else.
core::Result<core::DateTime> parse_log_file_stamp(std::string_view text);

// Deletes every file in `folder` whose stem is LOG_FILE_PREFIX + a stamp strictly earlier than
// `now` (UTC) minus LOG_RETENTION, whatever its extension. Reports each decision to `sink`;
// fails only when the folder cannot be listed.
core::Result<void> purge_outdated_logs(const std::filesystem::path& folder, Logger& sink, const core::DateTime& now);
core::Result<void> purge_outdated_logs(const std::filesystem::path& folder, Logger& sink);

}  // namespace logging

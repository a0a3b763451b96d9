#pragma once
// Paths and file names as UTF-8 text for log lines, whatever bytes the file system holds.
#include <filesystem>
#include <string>
#include <string_view>

namespace logging {

bool is_utf8(std::string_view bytes);
// Invalid sequences become U+FFFD, so a log line stays valid UTF-8.
std::string utf8_lossy(std::string_view bytes);
inline std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

}  // namespace logging

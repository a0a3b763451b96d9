#pragma once
// The updater's transfers and the install, all blocking (callers run them on the blocking pool):
// the manifest check, the package download with its signature check, and the replacement of the
// running executable followed by the relaunch.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "net/http_get.h"
#include "updater/manifest.h"

namespace updater {

// A manifest is a few hundred bytes; a host that sends more is not read further.
inline constexpr uint64_t kMaxManifestBytes = 1u << 20;
// The package is held in memory: nothing larger is accepted, announced or not.
inline constexpr uint64_t kMaxPackageBytes = 512ull << 20;

// A start must never wait long on the update host: a connect or total time-out is a failed check.
inline constexpr net::TransferLimits kCheckLimits{.connect_timeout = std::chrono::milliseconds(5'000),
                                                  .low_speed_bytes = 1,
                                                  .low_speed_time = std::chrono::seconds(10),
                                                  .total_timeout = std::chrono::milliseconds(20'000),
                                                  .max_redirects = 10,
                                                  .max_received_bytes = kMaxManifestBytes,
                                                  .max_decoded_bytes = kMaxManifestBytes};
// A package may be large and the line slow: only a stalled transfer or an hour's total ends it.
inline constexpr net::TransferLimits kDownloadLimits{.connect_timeout = std::chrono::milliseconds(30'000),
                                                     .low_speed_bytes = 1,
                                                     .low_speed_time = std::chrono::seconds(60),
                                                     .total_timeout = std::chrono::milliseconds(3'600'000),
                                                     .max_redirects = 10,
                                                     .max_received_bytes = kMaxPackageBytes,
                                                     .max_decoded_bytes = kMaxPackageBytes};

struct CheckSettings {
  std::string manifest_url;
  std::string current_version;
  std::string user_agent;
  net::TransferLimits limits = kCheckLimits;
  std::string platform = platform_key();
};

// The newer release, nullopt when there is none; fails on a failed request, a status outside 2xx,
// a manifest that does not read or has no entry for this platform.
core::Result<std::optional<Release>> check(const CheckSettings& settings, std::stop_token stop = {});

struct DownloadSettings {
  std::string public_key;  // minisign public key text
  std::string user_agent;
  net::TransferLimits limits = kDownloadLimits;
  uint64_t max_bytes = kMaxPackageBytes;
};

// Called per piece with its length and the announced total; once after the last piece.
using ChunkCallback = std::function<void(std::size_t length, std::optional<uint64_t> total)>;
using FinishCallback = std::function<void()>;

// The version a signature was made for: the "version:" field of its trusted comment, whose fields
// stand apart by tabs or blanks as in minisign's own "timestamp:…\tfile:…". None without one.
std::optional<std::string_view> signed_version(std::string_view trusted_comment);

// The whole package, only once its signature has verified against the key and its trusted comment
// names the release's version (so an older signed package cannot be offered as a newer release).
core::Result<std::string> download(const Release& release, const DownloadSettings& settings,
                                   const ChunkCallback& on_chunk, const FinishCallback& on_finish,
                                   std::stop_token stop = {});

// Writes the package beside `executable` (same folder, so the rename is atomic), with the old
// file's mode, flushed to disk, then renames it over `executable` and flushes the folder. On any
// failure the temporary file is removed and the old executable stays.
core::Result<void> replace_executable(std::string_view package, const std::filesystem::path& executable);

// The running program's executable.
core::Result<std::filesystem::path> current_executable();

// The running program's command line, its path first.
core::Result<std::vector<std::string>> current_command_line();

// Replaces the executable and starts it in place of this process with `argv`; returns only on
// failure.
core::Result<void> install(std::string_view package, const std::filesystem::path& executable,
                           const std::vector<std::string>& argv);

}  // namespace updater

#pragma once
// The remote hosts the program talks to: build settings with the product's values, each of
// which an environment variable may replace at start (a full "https://host[:port]" origin), and
// an extra certificate authority trusted besides the system's. Read once; the one place that
// knows these variables.
#include <filesystem>
#include <optional>
#include <string>

namespace net {

struct Hosts {
  std::string zindo_api_base;                          // QUORVEL_ZINDO_API_BASE
  std::string zindo_download_host;                     // QUORVEL_ZINDO_DOWNLOAD_HOST
  std::string zindo_web_base;                          // QUORVEL_ZINDO_WEB_BASE
  std::string update_base;                             // QUORVEL_UPDATE_BASE
  std::optional<std::filesystem::path> extra_ca_file;  // QUORVEL_EXTRA_CA_FILE
};

// The hosts in force for this run (the environment is read at the first call).
const Hosts& hosts();

// Writes one WARN line per override in force, and per refused value; once per process.
void log_overrides();

// Whether `text` is an origin the overrides accept: "https://" host [":" port], nothing after.
bool is_https_origin(const std::string& text);

}  // namespace net

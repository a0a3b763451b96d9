#pragma once
// The update state the whole run shares: what the one start-up check found, the verified
// package once downloaded, and whether the interface is still to be told. Placed in managed
// state behind one asynchronous mutex; the update commands and the download job share it.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/result.h"
#include "net/http_get.h"
#include "runtime/async_mutex.h"
#include "updater/manifest.h"

namespace app::updater::update_handler {

inline constexpr const char* kLogTarget = "quorvel_client_lib::updater::update_handler";

// What this build and run hand to the updater.
struct Settings {
  std::string update_base;  // "https://host[:port]"; empty when the build has no update host
  std::string current_version;
  std::string user_agent;
  std::string public_key;  // the trusted minisign key
  net::TransferLimits check_limits;
  uint64_t max_package_bytes = 0;
};

// The build's settings: the update host (with its override), the version and the trusted key.
Settings build_settings();

// Whether the check may ask for `url` (the manifest's); fails with the parser's message.
core::Result<void> parse_check_url(const std::string& url);

class UpdateHandler {
 public:
  UpdateHandler(const AppHandle& app, Settings settings);

  // The start-up check; see start_update_check. Fails with the updater's error.
  boost::asio::awaitable<core::Result<void>> check();
  bool should_notify() const { return notify && available; }
  // A package could be verified: the build's trusted key reads as a minisign key.
  bool can_verify() const;
  void disable_notification() { notify = false; }
  // Returns only when the install failed. The caller holds the handler's lock.
  boost::asio::awaitable<core::Result<void>> install();

  // Not owning: the application owns the managed state this handler sits in.
  std::weak_ptr<App> app_handle;
  Settings settings;
  std::optional<::updater::Release> update;
  std::optional<std::string> downloaded_bytes;  // only a package whose signature verified
  bool initialized = false;
  bool available = false;
  bool notify = true;
};

using UpdateHandlerState = runtime::AsyncMutex<UpdateHandler>;

// Makes the handler and starts its one check of the run beside the rest of the start. The check
// holds the handler's lock from the first moment until it has answered, so an update command
// asked meanwhile waits for it and answers as after a check the start had waited for; a failed
// check is logged and absorbed.
std::shared_ptr<UpdateHandlerState> start_update_check(AppHandle app, Settings settings);

// The download job: holds the handler's lock throughout, emits "update-progress", keeps the
// package only once its signature has verified.
boost::asio::awaitable<core::Result<void>> download(std::shared_ptr<UpdateHandlerState> handler);

}  // namespace app::updater::update_handler

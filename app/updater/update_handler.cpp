/*
 * Takes one update from check to install through a handler shared behind an asynchronous mutex.
 * start_update_check() acquires the lock before it spawns the check, and check() then records the
 * release found and whether it can be offered. download() takes the lock itself and stores the
 * package, while install() expects its caller to hold it and needs both release and package. The
 * updater's calls run through runtime::blocking(), and their jobs borrow locals and handler fields
 * by reference, so the coroutine frame and the lock must last until each job has ended.
 */
#include "app/updater/update_handler.h"

#include <fmt/format.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include "app/events.h"
#include "app/setup.h"
#include "logging/log.h"
#include "logging/url_text.h"
#include "model/update_progress.h"
#include "net/hosts.h"
#include "runtime/blocking.h"
#include "runtime/spawn.h"
#include "updater/minisign.h"
#include "updater/service.h"
#include "url/url.h"

namespace app::updater::update_handler {
namespace {

constexpr const char* kSetupTarget = "quorvel_client_lib";

// The application is locked for this one emit only, so a long download does not by itself keep it
// alive.
core::Result<void> emit_progress(const std::weak_ptr<App>& weak, float progress) {
  auto app = weak.lock();
  if (!app) return core::fail(std::string("the application has ended"));
  return emit(*app, model::update_progress::UpdateProgress{progress});
}

std::string trusted_key() {
#ifdef QUORVEL_UPDATE_KEY_FROM_ENV
  // Test builds only: a key made by the test replaces the built-in one.
  if (const char* key = std::getenv("QUORVEL_UPDATE_PUBLIC_KEY"); key != nullptr && *key != '\0') {
    logging::warn(kLogTarget, "QUORVEL_UPDATE_PUBLIC_KEY replaces the built-in update key");
    return key;
  }
#endif
  return QUORVEL_UPDATE_PUBLIC_KEY_TEXT;
}

std::string_view version_without_prefix(std::string_view version) {
  // A manifest may write "v0.3.0" as well as "0.3.0"; the line adds its own "v".
  if (version.starts_with('v')) version.remove_prefix(1);
  return version;
}

}  // namespace

// check() goes on to send the text it was given, not the parsed form, so the parse here only
// accepts or refuses.
core::Result<void> parse_check_url(const std::string& url) {
  auto parsed = url::parse_as_written(url);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  // The host is never asked for a fragment: one in the update host would swallow the manifest's path.
  if (parsed->fragment()) return core::fail(std::string("the manifest path would be a fragment"));
  return {};
}

Settings build_settings() {
  Settings s;
  s.update_base = net::hosts().update_base;
  s.current_version = kVersion;
  s.user_agent = fmt::format("Quorvel/{}", s.current_version);
  s.public_key = trusted_key();
  s.check_limits = ::updater::kCheckLimits;
  s.max_package_bytes = ::updater::kMaxPackageBytes;
  return s;
}

UpdateHandler::UpdateHandler(const AppHandle& app, Settings s) : app_handle(app), settings(std::move(s)) {}

bool UpdateHandler::can_verify() const {
  return ::updater::minisign::parse_public_key(settings.public_key).has_value();
}

// An empty host or a refused URL is logged and returned as success, with `initialized` still
// false; an updater error goes back to the caller and leaves it false too. An answered check sets
// it, whether there was no release, one that cannot be verified or one to offer. `available`
// becomes true in the last case alone.
boost::asio::awaitable<core::Result<void>> UpdateHandler::check() {
  using Out = core::Result<void>;
  if (settings.update_base.empty()) {
    logging::error(kLogTarget, "Update check endpoint domain is not set");
    co_return Out{};
  }
  const std::string url = settings.update_base + "/manifests/stable.json";
  logging::info(kLogTarget, "Checking for update from {}", logging::url_text(url));
  if (auto parsed = parse_check_url(url); !parsed) {
    logging::error(kLogTarget, "Failed to parse update check URL: {}", parsed.error());
    co_return Out{};
  }
  ::updater::CheckSettings check_settings{.manifest_url = url,
                                          .current_version = settings.current_version,
                                          .user_agent = settings.user_agent,
                                          .limits = settings.check_limits};
  auto job = [&check_settings](std::stop_token stop) { return ::updater::check(check_settings, std::move(stop)); };
  core::Result<std::optional<::updater::Release>> found = co_await runtime::blocking(std::move(job));
  if (!found) {
    Out failed = std::unexpected(std::move(found.error()));
    co_return failed;
  }
  if (!*found) {
    initialized = true;
    logging::info(kLogTarget, "No update available");
    co_return Out{};
  }
  // Stored before the key is tested, so `update` can be set while `available` stays false;
  // should_notify() goes by `available`.
  update = std::move(**found);
  initialized = true;
  // A package that could never verify is not offered: its download would only fail.
  if (!can_verify()) {
    logging::warn(kLogTarget, "Update v{} is not offered: no valid trusted update key is set in this build",
                  version_without_prefix(update->version));
    co_return Out{};
  }
  logging::info(kLogTarget, "Update available: v{}", version_without_prefix(update->version));
  available = true;
  co_return Out{};
}

boost::asio::awaitable<core::Result<void>> UpdateHandler::install() {
  using Out = core::Result<void>;
  if (!update) co_return Out(core::fail(std::string("No update available")));
  if (!downloaded_bytes) co_return Out(core::fail(std::string("No update downloaded")));
  const std::string& package = *downloaded_bytes;
  auto job = [&package]() -> core::Result<void> {
    auto self = ::updater::current_executable();
    if (!self) return std::unexpected(self.error());
    auto command_line = ::updater::current_command_line();
    if (!command_line) return std::unexpected(command_line.error());
    // The new program starts as this one was started, without the links this run already took.
    std::vector<std::string> argv;
    // The first argument is kept whatever it looks like, since it stands for the program itself:
    // {"app", "quorvel:x", "--y"} becomes {"app", "--y"}.
    for (auto& arg : *command_line)
      if (argv.empty() || !arg.starts_with("quorvel:")) argv.push_back(std::move(arg));
    return ::updater::install(package, *self, argv);
  };
  core::Result<void> installed = co_await runtime::blocking(std::move(job));
  if (!installed) co_return Out(core::fail("Failed to install update: " + installed.error()));
  co_return Out{};
}

std::shared_ptr<UpdateHandlerState> start_update_check(AppHandle app, Settings settings) {
  auto state = std::make_shared<UpdateHandlerState>(UpdateHandler(app, std::move(settings)));
  // Nobody else knows the state yet: the lock is free, and taken here, before any command can.
  std::optional<UpdateHandlerState::Guard> held = state->try_lock();
  // The state's copy in the frame keeps the handler the guard points into alive for the check.
  auto check = [](std::shared_ptr<UpdateHandlerState> /*kept*/,
                  UpdateHandlerState::Guard handler) -> boost::asio::awaitable<void> {
    core::Result<void> checked = co_await handler->check();
    if (!checked) logging::error(kSetupTarget, "Failed to check for update: {}", logging::url_text(checked.error()));
  };
  // The lambda must stay free of captures: its closure ends with this function, while the
  // coroutine may still be running. What it needs travels as parameters, which are moved into the
  // frame and destroyed in reverse order, so the guard unlocks before the state's copy is
  // released.
  runtime::spawn_detached(app->runtime(), check(state, std::move(*held)));
  return state;
}

boost::asio::awaitable<core::Result<void>> download(std::shared_ptr<UpdateHandlerState> shared) {
  using Out = core::Result<void>;
  auto guard = co_await shared->lock();
  UpdateHandler& handler = *guard;
  // A second request made during a download waits at the lock and then ends here without a
  // transfer. If the first one failed, the field is still empty and the second tries again.
  if (handler.downloaded_bytes) {
    logging::info(kLogTarget, "Update already downloaded, skipping download.");
    co_return Out{};
  }
  if (!handler.update) co_return Out{};

  uint64_t downloaded_total = 0;
  float next_log_percent = 0.0f;
  logging::info(kLogTarget, "Downloading update...");
  const std::weak_ptr<App> app = handler.app_handle;
  ::updater::ChunkCallback on_chunk = [&](std::size_t length, std::optional<uint64_t> total) {
    downloaded_total += length;
    // With a known total, 250 of 1000 bytes emits 0.25 and logs 25.0%. Without one the fraction
    // stays 0: the first chunk logs because 0 >= 0, the threshold moves to 10, and later chunks
    // emit 0 and log nothing.
    const float fraction = total ? static_cast<float>(downloaded_total) / static_cast<float>(*total) : 0.0f;
    const float percent = fraction * 100.0f;
    if (percent >= next_log_percent) {
      logging::debug(kLogTarget, "Downloaded {} bytes ({:.1f}%)", downloaded_total, percent);
      next_log_percent += 10.0f;
    }
    if (auto emitted = emit_progress(app, fraction); !emitted)
      logging::error(kLogTarget, "failed to emit update progress: {}", emitted.error());
  };
  ::updater::FinishCallback on_finish = [&] {
    logging::info(kLogTarget, "Update download completed");
    // Sent apart from the chunks so that progress reaches 1.0 even when no total was known.
    if (auto emitted = emit_progress(app, 1.0f); !emitted)
      logging::error(kLogTarget, "Failed to emit update progress: {}", emitted.error());
  };
  const ::updater::Release release = *handler.update;
  const ::updater::DownloadSettings settings{.public_key = handler.settings.public_key,
                                             .user_agent = handler.settings.user_agent,
                                             .max_bytes = handler.settings.max_package_bytes};
  auto job = [&](std::stop_token stop) {
    return ::updater::download(release, settings, on_chunk, on_finish, std::move(stop));
  };
  core::Result<std::string> package = co_await runtime::blocking(std::move(job));
  if (!package) co_return Out(core::fail("Failed to download update: " + package.error()));
  // Filled only after the updater has returned success, because install() takes the presence of
  // these bytes as its permission to go on.
  handler.downloaded_bytes = std::move(*package);
  co_return Out{};
}

}  // namespace app::updater::update_handler

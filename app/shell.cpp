/*
 * Answers the interface's `plugin:` calls and carries out some steps of start-up and of a second
 * launch. A call passes check_access first, then has its arguments parsed, and only then reaches
 * one of the few operations handled here or the closing "not supported" reply. The window title
 * goes through a hook kept under a mutex, which must be installed before set-up asks for a title.
 * A second launch's arguments are logged in shortened form but handed on unchanged, and
 * allowed_folders returns a function that works out its list anew at each request.
 */
#include "app/shell.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/deep_link/arrival.h"
#include "app/setup.h"
#include "logging/log.h"
#include "logging/url_text.h"
#include "model/preference.h"
#include "platform/ipc.h"
#include "platform/opener.h"
#include "platform/scheme_registration.h"
#include "platform/xdg_dirs.h"
#include "runtime/async_mutex.h"

namespace app::shell {
namespace {

// Target for refused calls and for a preference that stays locked. on_second_instance logs under
// the program-wide kLogTarget instead.
constexpr std::string_view kTarget = "quorvel_client_lib::shell";
constexpr std::string_view kWindowLabel = "main";

// The capability of window "main": the default sets of the core services and of the dialog,
// opener, updater and window-state services. Nothing of the deep-link service, nothing that
// changes the window, no opening of file paths. Sorted, for the binary search.
constexpr auto kGranted = std::to_array<std::string_view>({
    "plugin:app|bundle_type",
    "plugin:app|framework_version",
    "plugin:app|identifier",
    "plugin:app|name",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:app|version",
    "plugin:dialog|ask",
    "plugin:dialog|confirm",
    "plugin:dialog|message",
    "plugin:dialog|open",
    "plugin:dialog|save",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    "plugin:menu|append",
    "plugin:menu|create_default",
    "plugin:menu|get",
    "plugin:menu|insert",
    "plugin:menu|is_checked",
    "plugin:menu|is_enabled",
    "plugin:menu|items",
    "plugin:menu|new",
    "plugin:menu|popup",
    "plugin:menu|prepend",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_checked",
    "plugin:menu|set_enabled",
    "plugin:menu|set_icon",
    "plugin:menu|set_text",
    "plugin:menu|text",
    "plugin:opener|open_url",
    "plugin:opener|reveal_item_in_dir",
    "plugin:path|app_cache_dir",
    "plugin:path|app_config_dir",
    "plugin:path|app_data_dir",
    "plugin:path|app_local_data_dir",
    "plugin:path|app_log_dir",
    "plugin:path|basename",
    "plugin:path|delimiter",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|home_dir",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    "plugin:path|sep",
    "plugin:resources|close",
    "plugin:tray|get_by_id",
    "plugin:tray|new",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    "plugin:updater|check",
    "plugin:updater|download",
    "plugin:updater|download_and_install",
    "plugin:updater|install",
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:window-state|filename",
    "plugin:window-state|restore_state",
    "plugin:window-state|save_window_state",
    "plugin:window|available_monitors",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|get_all_windows",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|theme",
    "plugin:window|title",
});
// Sorted copy of kGranted, made at compile time. operation_granted searches this copy, so an entry
// put out of place in the list above is still found; binary_search over an unsorted range could
// miss it.
constexpr auto kAccessTable = [] {
  auto ops = kGranted;
  std::sort(ops.begin(), ops.end());
  return ops;
}();

// Guards title_hook, which the window transport sets and set-up reads. It is held only while the
// hook is copied or replaced, never while the hook runs.
std::mutex title_mutex;
std::function<core::Result<void>(std::string_view)> title_hook;

// Takes text that is already JSON and forwards it unchanged, so a plain string has to be quoted by
// the caller first. error_text does the opposite: it takes plain text and quotes it itself.
platform::serve::Reply ok_json(std::string json) { return {true, std::move(json)}; }
platform::serve::Reply error_text(std::string_view text) { return {false, platform::ipc::json_string(text)}; }

// A Linux path is a run of bytes and need not be UTF-8. With the default error handler dump()
// throws on such bytes; `replace` puts U+FFFD in their place, so the reply is still valid JSON.
std::string path_json(const std::filesystem::path& p) {
  return nlohmann::json(p.string()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Turns the arguments of plugin:dialog|open into a request. A key that is absent or null keeps the
// request's default, a key of the wrong type fails the whole request, and unknown keys are
// ignored. For example, {"multiple":true,"title":null} sets only `multiple`.
core::Result<platform::dialogs::OpenRequest> read_open_request(const nlohmann::json& args) {
  platform::dialogs::OpenRequest request;
  auto flag = [&](const char* key, bool& out) -> core::Result<void> {
    const auto it = args.find(key);
    if (it == args.end() || it->is_null()) return {};
    if (!it->is_boolean())
      return core::fail(fmt::format("invalid args `{}` for plugin:dialog|open: expected a boolean", key));
    out = it->get<bool>();
    return {};
  };
  if (auto r = flag("directory", request.directory); !r) return std::unexpected(r.error());
  if (auto r = flag("multiple", request.multiple); !r) return std::unexpected(r.error());
  if (const auto it = args.find("title"); it != args.end() && !it->is_null()) {
    if (!it->is_string()) return core::fail("invalid args `title` for plugin:dialog|open: expected a string");
    request.title = it->get<std::string>();
  }
  if (const auto it = args.find("filters"); it != args.end() && !it->is_null()) {
    if (!it->is_array()) return core::fail("invalid args `filters` for plugin:dialog|open: expected a list");
    for (const auto& f : *it) {
      // The contains() checks must come before the lookups: `f` is const, and operator[] on a
      // const JSON object requires the key to exist. One malformed filter rejects the request
      // rather than being dropped from it.
      if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !f.contains("extensions") ||
          !f["extensions"].is_array())
        return core::fail("invalid args `filters` for plugin:dialog|open: expected {name, extensions}");
      platform::dialogs::FileFilter filter{f["name"].get<std::string>(), {}};
      for (const auto& e : f["extensions"]) {
        if (!e.is_string())
          return core::fail("invalid args `filters` for plugin:dialog|open: an extension is not a string");
        filter.extensions.push_back(e.get<std::string>());
      }
      request.filters.push_back(std::move(filter));
    }
  }
  return request;
}

}  // namespace

// Matches the whole name, case included: "plugin:dialog|open" is found, while "plugin:dialog" or
// "plugin:dialog|Open" is not.
bool operation_granted(std::string_view operation) {
  return std::binary_search(kAccessTable.begin(), kAccessTable.end(), operation);
}

// All three conditions must hold, and the error text is the same whichever one fails. It names
// only the operation, so the caller learns nothing about the window or origin expected.
core::Result<void> check_access(std::string_view operation, const CallOrigin& from, std::string_view app_origin) {
  if (!operation_granted(operation) || from.window_label != kWindowLabel || from.origin != app_origin)
    return core::fail(fmt::format("{} not allowed", operation));
  return {};
}

// Each path through here uses `respond` once: directly, or, for the open dialog, through the
// callback given to the dialog service. A new branch must keep to that and return after answering,
// or it falls through to the closing reply.
void Shell::call(const CallOrigin& from, std::string_view command, std::string_view args_json,
                 platform::serve::Responder respond) const {
  if (auto allowed = check_access(command, from, services_.app_origin); !allowed) {
    logging::debug(kTarget, "Refused {} from window {} at {}", command, from.window_label,
                   logging::url_text(from.origin));
    respond(error_text(allowed.error()));
    return;
  }
  // Empty text counts as an empty object, so calls without arguments need not send "{}". Parsing
  // runs with exceptions off: malformed text yields a discarded value, which the next test refuses
  // together with arrays, numbers and other non-objects.
  auto args = args_json.empty() ? nlohmann::json::object() : nlohmann::json::parse(args_json, nullptr, false);
  if (args.is_discarded() || !args.is_object()) {
    respond(error_text(fmt::format("invalid args for {}: expected an object", command)));
    return;
  }
  if (command == "plugin:app|version") return respond(ok_json(platform::ipc::json_string(kVersion)));
  if (command == "plugin:path|sep") return respond(ok_json("\"/\""));
  if (command == "plugin:path|app_data_dir") return respond(ok_json(path_json(services_.app_data_dir)));
  if (command == "plugin:opener|open_url") {
    const auto url = args.find("url");
    if (url == args.end() || !url->is_string())
      return respond(error_text("invalid args `url` for plugin:opener|open_url: expected a string"));
    const std::string text = url->get<std::string>();
    // The opener's scope: web pages, mail and telephone only; never a file path.
    if (!platform::opener::url_allowed(text))
      return respond(error_text(fmt::format("Not allowed to open url {}", text)));
    // Calling an empty std::function throws std::bad_function_call, so a transport without an
    // opener gets an error reply here instead. On success the reply is the JSON value null, as
    // there is no result to return.
    if (!services_.open_url) return respond(error_text("the opener is not available"));
    auto opened = services_.open_url(text);
    return respond(opened ? ok_json("null") : error_text(opened.error()));
  }
  if (command == "plugin:dialog|open") {
    auto request = read_open_request(args);
    if (!request) return respond(error_text(request.error()));
    if (!services_.dialogs) return respond(error_text("dialogs are not available here"));
    // The answer may come after this function has returned, so the callback holds its own copy of
    // `respond`, and the request is moved into the service.
    services_.dialogs->open(std::move(*request), [respond](std::string json) { respond(ok_json(std::move(json))); });
    return;
  }
  // Being granted does not mean being implemented. "plugin:path|home_dir", for instance, passes
  // check_access but has no branch above and ends here.
  respond(error_text(fmt::format("{} is not supported by this program", command)));
}

// The hook is copied under the lock and called after the lock is released. The mutex is not
// recursive, so a hook that installed another one while it was held would deadlock. The caller has
// to tell two outcomes apart: nullopt means no hook is installed, an error inside the optional
// means the hook ran and failed.
std::optional<core::Result<void>> set_main_window_title(std::string_view title) {
  std::function<core::Result<void>(std::string_view)> hook;
  {
    std::lock_guard lock(title_mutex);
    hook = title_hook;
  }
  if (!hook) return std::nullopt;
  return hook(title);
}

void set_window_title_hook(std::function<core::Result<void>(std::string_view)> hook) {
  std::lock_guard lock(title_mutex);
  title_hook = std::move(hook);
}

// The executable's path is needed for the registration, so failing to find it is returned before
// anything is registered. Set-up treats either error as a reason to stop the start.
core::Result<void> register_deep_link_scheme(std::string_view identifier) {
  auto exe = platform::scheme_registration::current_executable();
  if (!exe) return std::unexpected(exe.error());
  return platform::scheme_registration::register_scheme(
      {std::string(identifier), "quorvel", "Quorvel", *exe, platform::app_icons::installed_sizes()});
}

void on_second_instance(const AppHandle& app, const platform::single_instance::Launch& launch) {
  // Each argument that is a link is shown as every logged URL is; the others as they came.
  std::vector<std::string> shown;
  shown.reserve(launch.argv.size());
  for (const std::string& arg : launch.argv) shown.push_back(logging::url_text(arg));
  const auto args = nlohmann::json(shown).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  logging::info(kLogTarget, "Second instance launched with arguments {} in {}", args, launch.cwd);
  // The working folder is not used: links are absolute.
  deep_link::hand_over(app, launch.argv);
}

// The returned function owns its handle and identifier, so it may outlive this call, and it keeps
// the application alive for as long as it exists. It reads the preference at each call, hence a
// changed item directory shows up in the next request. An unknown data folder merely leaves the
// thumbnails entry out.
platform::local_files::AllowedFolders allowed_folders(AppHandle app, std::string identifier) {
  return [app = std::move(app), identifier = std::move(identifier)]() {
    std::vector<std::filesystem::path> folders;
    if (auto data = platform::xdg_dirs::app_data_dir(identifier)) folders.push_back(*data / "thumbnails");
    using Shared = runtime::AsyncMutex<model::preference::Preference>;
    if (auto preference = app->state().get<Shared>()) {
      // The preference lock is only ever held while a record is copied or replaced, so a short
      // wait here always ends.
      for (int attempt = 0; attempt < 200; ++attempt) {
        // Tries without blocking, up to 200 times with a pause of 1 ms, so the calling thread
        // waits at least about 200 ms before giving up. The path is copied into the list while the
        // guard is held, and the guard is released on return.
        if (auto guard = preference->try_lock()) {
          folders.push_back((*guard)->item_directory_path);
          return folders;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      logging::warn(kTarget, "The preference stayed locked; the item directory is not served for this request");
      return folders;
    }
    // Before set-up has placed the preference: the default item directory.
    if (auto local = platform::xdg_dirs::local_data_dir())
      folders.push_back(model::preference::default_preference(*local).item_directory_path);
    return folders;
  };
}

}  // namespace app::shell

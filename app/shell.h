#pragma once
// The framework facilities the interface reaches besides the program's own commands: the
// `plugin:` calls (version, paths, the open dialog, the opener), checked against the access
// table for window "main" and the app origin; the window title and deep-link registration steps
// of set-up; the hand-over from a second launch; the folders the local-file protocol may serve.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "core/result.h"
#include "platform/dialogs.h"
#include "platform/local_files.h"
#include "platform/serve.h"
#include "platform/single_instance.h"

namespace app::shell {

inline constexpr std::string_view kFrameworkPrefix = "plugin:";

// Where a call came from.
struct CallOrigin {
  std::string window_label;
  std::string origin;
};

// The operations the interface's capability grants ("plugin:dialog|open", …); the program's own
// commands are not in it and never checked here.
bool operation_granted(std::string_view operation);
// Refuses an operation outside the table, a window other than "main" and a page that is not the
// interface's own, before the service sees anything.
core::Result<void> check_access(std::string_view operation, const CallOrigin& from, std::string_view app_origin);

struct Services {
  std::string app_origin;                                     // the interface's origin in this transport
  std::filesystem::path app_data_dir;                         // data.db, thumbnails/
  std::shared_ptr<platform::dialogs::DialogService> dialogs;  // null: no dialogs in this transport
  std::function<core::Result<void>(std::string_view url)> open_url;
};

class Shell {
 public:
  explicit Shell(Services services) : services_(std::move(services)) {}
  static bool is_framework_call(std::string_view command) { return command.starts_with(kFrameworkPrefix); }
  // Answers a `plugin:` call through `respond` (at once or later, from any thread).
  void call(const CallOrigin& from, std::string_view command, std::string_view args_json,
            platform::serve::Responder respond) const;

 private:
  Services services_;
};

// Set-up, step 3: the window's title. nullopt when there is no window "main" (serve mode).
std::optional<core::Result<void>> set_main_window_title(std::string_view title);
// Installed by the window transport before set-up.
void set_window_title_hook(std::function<core::Result<void>(std::string_view)> hook);

// Set-up, step 4: the "quorvel" scheme for the current user, pointing at this executable.
core::Result<void> register_deep_link_scheme(std::string_view identifier);

// A later launch's command line, handed over by the single-instance guard: logged, and its links
// queued for execution after those of earlier hand-overs.
void on_second_instance(const AppHandle& app, const platform::single_instance::Launch& launch);

// The current item directory (from the shared preference, so a migration is followed at once)
// and the program's thumbnails folder.
platform::local_files::AllowedFolders allowed_folders(AppHandle app, std::string identifier);

}  // namespace app::shell

#pragma once
// Window "main": GTK 3 and WebKitGTK 4.1, the app origin on a private scheme, the local-file
// scheme, the script bridge and event delivery into the page, drag and drop, window state and
// the native open dialog. Every call here happens on the GTK main thread unless it says otherwise.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/context.h"
#include "platform/dialogs.h"
#include "platform/local_files.h"
#include "platform/serve.h"

namespace platform::window {

// A call from the page: the command, its JSON arguments as text, and where it came from.
struct IpcRequest {
  std::string command;
  std::string args_json;
  std::string origin;        // the origin of the page that called ("quorvel-app://localhost")
  std::string window_label;  // "main"
};

struct Options {
  const context::Context* context = nullptr;
  std::filesystem::path app_data_dir;  // .window-state.json, the webview's profile
  std::filesystem::path cache_dir;     // the webview's cache
  local_files::AllowedFolders allowed_folders;
  // Starts the call; false when no command has that name. `respond` may be called on any thread.
  std::function<bool(IpcRequest request, serve::Responder respond)> ipc;
  // The set-up: runs on a thread of its own once the window exists, while the page loads; the
  // page's calls wait until it has finished. An error ends the start.
  std::function<core::Result<void>()> on_ready;
  // Test control: after load, check the bridge from inside the page and log the outcome.
  bool self_check = false;
};

// $DISPLAY or $WAYLAND_DISPLAY is set and GTK can open it. The first GTK call of the process;
// `program_name` names the window's class, so desktops match it with the desktop entry.
bool init_display(std::string_view program_name);

// "quorvel-app://localhost"
std::string app_origin(const context::Context& context);

class MainWindow {
 public:
  static core::Result<std::unique_ptr<MainWindow>> create(Options options);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Starts the set-up and runs the GTK main loop until the window is closed.
  void run();

  // Any thread: delivers an event into the page, in order.
  void emit(std::string_view name, std::string_view payload_json);
  // Any thread: brings the window forward.
  void present();
  // Any thread: the window's title.
  core::Result<void> set_title(std::string_view title);
  // Any thread: the native open dialog; the answer is given on the main thread.
  std::shared_ptr<dialogs::DialogService> dialog_service();

  struct Impl;

 private:
  explicit MainWindow(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::window

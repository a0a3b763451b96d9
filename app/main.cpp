// Process entry: assembly, set-up, then serving commands: in window "main" when a display is
// there, else (or with --serve) over HTTP on loopback.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <nlohmann/json.hpp>

#include "app/catalogue.h"
#include "app/command.h"
#include "app/commands/file/commands.h"
#include "app/events.h"
#include "app/first_reads.h"
#include "app/setup.h"
#include "app/shell.h"
#include "core/allocator.h"
#include "logging/log.h"
#include "platform/context.h"
#include "platform/dialogs.h"
#include "platform/ipc.h"
#include "platform/opener.h"
#include "platform/serve.h"
#include "platform/serve_assets.h"
#include "platform/single_instance.h"
#include "platform/window.h"
#include "platform/xdg_dirs.h"
#include "runtime/runtime.h"

namespace {

using namespace app;

class ServeSink final : public EventSink {
 public:
  explicit ServeSink(platform::serve::Server& server) : server_(server) {}
  void deliver(std::string_view name, std::string_view payload) override { server_.emit(name, payload); }

 private:
  platform::serve::Server& server_;
};

// The test control's stand-in for a drag from the file manager: checks the body as the window
// would have built it and emits the matching "window-drag-…" event to the page.
std::string drag_drop_event(const std::string& body, platform::serve::Server* server) {
  constexpr std::string_view refused =
      R"({"status":"error","error":"the body must be {type: enter|over|drop|leave, paths?: [text], position?: {x, y}}"})";
  auto value = nlohmann::json::parse(body, nullptr, false);
  if (server == nullptr || !value.is_object() || !value.contains("type") || !value["type"].is_string())
    return std::string(refused);
  const std::string type = value["type"].get<std::string>();
  nlohmann::json position = {{"x", 0}, {"y", 0}};
  if (value.contains("position")) {
    const auto& p = value["position"];
    if (!p.is_object() || !p.contains("x") || !p.contains("y") || !p["x"].is_number() || !p["y"].is_number())
      return std::string(refused);
    position = {{"x", p["x"]}, {"y", p["y"]}};
  }
  nlohmann::json paths = nlohmann::json::array();
  if (value.contains("paths")) {
    if (!value["paths"].is_array()) return std::string(refused);
    for (const auto& path : value["paths"]) {
      if (!path.is_string()) return std::string(refused);
      paths.push_back(path);
    }
  }
  nlohmann::json payload;
  if (type == "enter" || type == "drop") {
    payload = {{"paths", paths}, {"position", position}};
  } else if (type == "over") {
    payload = {{"position", position}};
  } else if (type == "leave") {
    payload = nlohmann::json::object();
  } else {
    return std::string(refused);
  }
  server->emit("window-drag-" + type, payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  return R"({"status":"ok","data":null})";
}

class WindowSink final : public EventSink {
 public:
  explicit WindowSink(platform::window::MainWindow& window) : window_(window) {}
  void deliver(std::string_view name, std::string_view payload) override { window_.emit(name, payload); }

 private:
  platform::window::MainWindow& window_;
};

struct Options {
  std::string address = "127.0.0.1:0";
  bool serve = false;
  bool test_control = false;
  std::vector<std::string> argv;  // the program's path and the links
};

void usage() {
  std::fprintf(stderr,
               "usage: quorvel [--serve [127.0.0.1:PORT]] [--test-control] [quorvel://… links]\n"
               "       quorvel --version\n");
}

// A transport call becomes a dispatched command; a body that is not JSON is answered here.
bool start_call(const CommandCollection& commands, const AppHandle& app, platform::serve::IpcCall call,
                platform::serve::Responder respond) {
  command::Payload payload;
  payload.bytes = call.bytes;
  if (!call.bytes) {
    if (call.body.empty()) {
      payload.json = nlohmann::json::object();
    } else {
      try {
        payload.json = nlohmann::json::parse(call.body);
      } catch (const nlohmann::json::exception& e) {
        respond({false, command::json_string(fmt::format("invalid JSON in request body: {}", e.what()))});
        return true;
      }
    }
  }
  return commands.dispatch_command(app, call.command, std::move(payload), [respond](bool ok, JsonText json) {
    respond({ok, std::move(json.text), std::move(json.more)});
  });
}

// What both transports share: the runtime, the application and its commands.
struct Assembly {
  EventCollection events;
  runtime::Runtime* runtime;
  AppHandle app;
  const CommandCollection* commands;
  const platform::context::Context* context;
};

Assembly* assemble() {
  auto events = collect_events();
  if (!events) {
    std::fprintf(stderr, "%s\n", events.error().c_str());
    return nullptr;
  }
  // Kept for the whole process and never destroyed: background work may hold the application
  // until the end, and GTK may end the process with exit() when the display goes away.
  auto* runtime = new runtime::Runtime;
  auto* commands = new CommandCollection(build_command_list());
  auto* assembly = new Assembly{std::move(*events), runtime, std::make_shared<App>(*runtime), commands, nullptr};
  if (auto placed = commands::file::place_readers(*assembly->app); !placed) {
    std::fprintf(stderr, "%s\n", placed.error().c_str());
    return nullptr;
  }
  // Built on a thread of its own with a large stack.
  auto context = platform::context::generate_context_on_own_thread(QUORVEL_IDENTIFIER);
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().c_str());
    return nullptr;
  }
  assembly->context = new platform::context::Context(std::move(*context));
  return assembly;
}

std::filesystem::path app_data_dir_or_empty() {
  auto dir = platform::xdg_dirs::app_data_dir(QUORVEL_IDENTIFIER);
  return dir ? *dir : std::filesystem::path();
}

// The profile lock, taken before any other work in either mode: one program per profile. A later
// start hands its arguments (and working folder) to the running one and ends; nullopt lets this
// start go on, with the guard held in `held`.
std::optional<int> take_profile_lock(const Options& options, platform::single_instance::Guard*& held) {
  platform::single_instance::Launch launch;
  launch.argv = options.argv;
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd)) launch.cwd = cwd;
  auto guard = platform::single_instance::acquire(QUORVEL_IDENTIFIER, launch);
  if (!guard) {
    std::fprintf(stderr, "single instance: %s\n", guard.error().c_str());
    return 1;
  }
  if (!*guard) {
    std::fprintf(stderr, "Quorvel is already running on this profile; the arguments were handed to it\n");
    return 0;
  }
  held = guard->release();
  return std::nullopt;
}

// Serve mode. Tests start many serve processes at once, each on its own home and so on its own
// profile lock.
sigset_t ending_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  return signals;
}

int run_serve(const Options& options, platform::single_instance::Guard* held) {
  // Signals are taken by sigwait on this thread only: main blocked them before any thread started.
  sigset_t signals = ending_signals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  // Kept in a static for the whole process, so the parts that are never destroyed stay reachable.
  static Assembly* const a = assemble();
  if (a == nullptr) return 1;
  static const platform::context::Context& ctx = *a->context;
  if (auto ready = setup(a->app, a->events, SetupOptions{QUORVEL_IDENTIFIER, options.argv}); !ready) {
    std::fprintf(stderr, "error while running application: %s\n", ready.error().c_str());
    logging::flush();
    return 1;
  }

  // Filled in once the port is known; no request can carry the token before the URL is printed.
  struct Origin {
    std::string origin;
    platform::app_origin::DirectiveMap directives;
    std::unique_ptr<shell::Shell> shell;
  };
  static Origin& origin = *new Origin;
  static auto& dialogs = *new std::shared_ptr(std::make_shared<platform::dialogs::ScriptedDialogs>());
  static std::mutex& opened_mutex = *new std::mutex;
  static std::vector<std::string>& opened_urls = *new std::vector<std::string>;
  static const auto& folders =
      *new platform::local_files::AllowedFolders(shell::allowed_folders(a->app, QUORVEL_IDENTIFIER));
  static const bool test_control = options.test_control;
  // Set once the server runs; the drag-and-drop test endpoint emits through it.
  static platform::serve::Server*& serve_server = *new platform::serve::Server*(nullptr);

  platform::serve::Handlers handlers;
  handlers.ipc = [](platform::serve::IpcCall call, platform::serve::Responder respond) {
    if (shell::Shell::is_framework_call(call.command)) {
      origin.shell->call({"main", origin.origin}, call.command, call.body, std::move(respond));
      return true;
    }
    return start_call(*a->commands, a->app, std::move(call), std::move(respond));
  };
  handlers.asset = [](std::string_view path) {
    return platform::serve_assets::app_asset(ctx.assets, origin.directives, path);
  };
  handlers.local_file = [](std::string_view path, std::string_view range) -> std::optional<platform::serve::Asset> {
    return platform::serve_assets::local_file(
        platform::local_files::serve(platform::local_files::path_from_url(path), range, folders()));
  };
  if (options.test_control) {
    handlers.test_control = [](std::string_view name, std::string body) -> std::optional<std::string> {
      if (name == "dialog-answer") {
        auto value = nlohmann::json::parse(body, nullptr, false);
        if (value.is_discarded()) return R"({"status":"error","error":"the answer is not JSON"})";
        dialogs->post_answer(value.dump());
        return R"({"status":"ok","data":null})";
      }
      if (name == "drag-drop") {
        // Plays one window drag-and-drop event as the window delivers it: {type, paths?, position?}.
        return drag_drop_event(body, serve_server);
      }
      if (name == "opened-urls") {
        std::lock_guard lock(opened_mutex);
        return fmt::format(R"({{"status":"ok","data":{}}})", nlohmann::json(opened_urls).dump());
      }
      return std::nullopt;
    };
  }
  auto server = platform::serve::Server::start(options.address, std::move(handlers));
  if (!server) {
    std::fprintf(stderr, "%s\n", server.error().c_str());
    logging::flush();
    return 1;
  }
  serve_server = server->get();
  origin.origin = fmt::format("http://127.0.0.1:{}", (*server)->port());
  origin.directives = platform::app_origin::directive_map(platform::app_origin::build_csp_settings(origin.origin));
  shell::Services services;
  services.app_origin = origin.origin;
  services.app_data_dir = app_data_dir_or_empty();
  // In serve mode the dialogs are answered by the test control endpoint, and opened URLs are only
  // recorded there: a browser test must not start programs on the machine.
  if (test_control) {
    services.dialogs = dialogs;
    services.open_url = [](std::string_view url) -> core::Result<void> {
      std::lock_guard lock(opened_mutex);
      opened_urls.emplace_back(url);
      return {};
    };
  } else {
    services.open_url = platform::opener::open_url;
  }
  origin.shell = std::make_unique<shell::Shell>(std::move(services));

  a->app->set_event_sink(std::make_shared<ServeSink>(**server));
  // Later starts on this profile arrive here, as they do in the window.
  held->set_handler([app = a->app](platform::single_instance::Launch later) { shell::on_second_instance(app, later); });
  std::printf("Quorvel serving at %s\n", (*server)->url().c_str());
  std::fflush(stdout);

  int received = 0;
  sigwait(&signals, &received);
  // No shutdown step of its own: stop taking requests, write out the log and end through main, so
  // that exit handlers (the leak check of the sanitizer build among them) run; background tasks
  // are not awaited.
  a->app->set_event_sink(nullptr);
  (*server)->stop();
  logging::flush();
  std::fflush(stderr);
  return 0;
}

// Window mode: the single-instance guard first, before any GTK work; then window "main", set-up
// once it exists, and the GTK main loop until it is closed.
int run_window(Options options, platform::single_instance::Guard* held) {
  if (!platform::window::init_display(QUORVEL_IDENTIFIER)) {
    std::fprintf(stderr, "no display could be opened; serving over loopback instead\n");
    return run_serve(options, held);
  }
  // The window ends on SIGTERM (as at logout) like on a close: GTK's main loop takes the signals,
  // on this thread and the ones GTK starts from here.
  const sigset_t signals = ending_signals();
  pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);

  Assembly* a = assemble();
  if (a == nullptr) return 1;
  static const platform::context::Context& ctx = *a->context;
  static shell::Shell* shell_instance = nullptr;
  const std::string app_origin = platform::window::app_origin(ctx);

  platform::window::Options w;
  w.context = &ctx;
  w.app_data_dir = app_data_dir_or_empty();
  auto cache = platform::xdg_dirs::cache_home();
  w.cache_dir = cache ? *cache / QUORVEL_IDENTIFIER : w.app_data_dir / "cache";
  w.allowed_folders = shell::allowed_folders(a->app, QUORVEL_IDENTIFIER);
  w.self_check = options.test_control;
  // The library is read while the web process starts; the page's first reads take that answer.
  static FirstReads& first_reads = *new FirstReads(*a->commands, a->app);
  w.ipc = [a](platform::window::IpcRequest request, platform::serve::Responder respond) {
    if (first_reads.answer(request.command, request.args_json, [respond](bool ok, JsonText json) {
          respond({ok, std::move(json.text), std::move(json.more)});
        }))
      return true;
    if (shell::Shell::is_framework_call(request.command)) {
      shell_instance->call({request.window_label, request.origin}, request.command, request.args_json,
                           std::move(respond));
      return true;
    }
    return start_call(*a->commands, a->app, platform::serve::IpcCall{request.command, request.args_json, false},
                      std::move(respond));
  };
  w.on_ready = [a, argv = options.argv]() -> core::Result<void> {
    auto ready = setup(a->app, a->events, SetupOptions{QUORVEL_IDENTIFIER, argv});
    if (ready) first_reads.start(home_screen_reads());
    return ready;
  };
  auto window = platform::window::MainWindow::create(std::move(w));
  if (!window) {
    std::fprintf(stderr, "error while running application: %s\n", window.error().c_str());
    return 1;
  }
  static platform::window::MainWindow* main_window = window->release();

  shell::Services services;
  services.app_origin = app_origin;
  services.app_data_dir = app_data_dir_or_empty();
  services.dialogs = main_window->dialog_service();
  services.open_url = platform::opener::open_url;
  shell_instance = new shell::Shell(std::move(services));
  shell::set_window_title_hook([](std::string_view title) { return main_window->set_title(title); });
  a->app->set_event_sink(std::make_shared<WindowSink>(*main_window));
  held->set_handler([app = a->app](platform::single_instance::Launch later) {
    main_window->present();
    shell::on_second_instance(app, later);
  });

  main_window->run();
  // The window was closed (or the session ends): the process ends; background tasks are not
  // awaited. GTK and WebKit keep threads of their own running, so exit handlers are skipped here.
  a->app->set_event_sink(nullptr);
  logging::flush();
  std::fflush(stderr);
#ifdef __SANITIZE_ADDRESS__
  // _exit skips the sanitizer's exit handlers: the leak check of the sanitizer build runs here.
  __lsan_do_leak_check();
#endif
  _exit(0);
}

}  // namespace

#ifdef __SANITIZE_ADDRESS__
// Kept by the libraries until the process ends: fontconfig's font patterns, and the strings the
// script engine interns for every global object it makes (its own unwinding stops inside it, so
// the engine is named as a whole).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libjavascriptcoregtk-4.1.so\n";
}
#endif

int main(int argc, char** argv) {
  core::tune_allocator();
  // No OpenSSL clean-up at exit: transfers on the blocking pool (an item fetch, a download) may
  // still be running when serve mode ends through main, and must not meet freed TLS state.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
  pthread_setname_np(pthread_self(), "main");
  std::vector<std::string> args(argv, argv + argc);
  Options options;
  options.argv = {args.empty() ? std::string("quorvel") : args[0]};
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--version") {
      std::printf("Quorvel v%s\n", QUORVEL_VERSION);
      return 0;
    }
    if (a == "--serve") {
      options.serve = true;
      if (i + 1 < args.size() && !args[i + 1].starts_with("-") && !args[i + 1].starts_with("quorvel:"))
        options.address = args[++i];
      continue;
    }
    if (a == "--test-control") {
      options.test_control = true;
      continue;
    }
    if (a == "--help" || a == "-h") {
      usage();
      return 0;
    }
    if (a.starts_with("-")) {
      usage();
      return 2;
    }
    options.argv.push_back(a);
  }
  // Blocked before the guard's thread starts, so a signal never lands on a thread that does not
  // take it; the window unblocks them for GTK.
  const sigset_t signals = ending_signals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // Kept for the whole process: the lock goes with it.
  static platform::single_instance::Guard* held = nullptr;
  if (auto ended = take_profile_lock(options, held)) return *ended;
  if (options.serve) return run_serve(options, held);
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool display = (x != nullptr && *x != '\0') || (wayland != nullptr && *wayland != '\0');
  if (!display) return run_serve(options, held);
  return run_window(std::move(options), held);
}

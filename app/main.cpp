// Process entry: assembly, set-up, then serving commands (over HTTP on loopback in serve mode).
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/catalogue.h"
#include "app/command.h"
#include "app/events.h"
#include "app/setup.h"
#include "logging/log.h"
#include "platform/serve.h"
#include "runtime/runtime.h"

namespace {

using namespace quorvel_client_lib;

class ServeSink final : public EventSink {
 public:
  explicit ServeSink(platform::serve::Server& server) : server_(server) {}
  void deliver(std::string_view name, std::string_view payload) override { server_.emit(name, payload); }

 private:
  platform::serve::Server& server_;
};

void usage() {
  std::fprintf(stderr,
               "usage: quorvel [--serve [127.0.0.1:PORT]] [quorvel://… links]\n"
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
  return commands.dispatch_command(app, call.command, std::move(payload),
                                   [respond](bool ok, std::string json) { respond({ok, std::move(json)}); });
}

int run_serve(std::string address, std::vector<std::string> argv) {
  // Signals are taken by sigwait on this thread only: block them before any thread starts.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  auto events = collect_events();
  if (!events) {
    std::fprintf(stderr, "%s\n", events.error().c_str());
    return 1;
  }
  static runtime::Runtime runtime;
  // Kept reachable for the whole process: background work may hold the application until the end.
  static AppHandle app = std::make_shared<App>(runtime);
  static const CommandCollection commands = build_command_list();

  if (auto ready = setup(app, *events, SetupOptions{QUORVEL_IDENTIFIER, argv}); !ready) {
    std::fprintf(stderr, "error while running application: %s\n", ready.error().c_str());
    logging::flush();
    return 1;
  }

  platform::serve::Handlers handlers;
  handlers.ipc = [](platform::serve::IpcCall call, platform::serve::Responder respond) {
    return start_call(commands, app, std::move(call), std::move(respond));
  };
  auto server = platform::serve::Server::start(address, std::move(handlers));
  if (!server) {
    std::fprintf(stderr, "%s\n", server.error().c_str());
    logging::flush();
    return 1;
  }
  app->set_event_sink(std::make_shared<ServeSink>(**server));
  std::printf("Quorvel serving at %s\n", (*server)->url().c_str());
  std::fflush(stdout);

  int received = 0;
  sigwait(&signals, &received);
  // No shutdown step of its own: stop taking requests, write out the log and end; background
  // tasks are not awaited.
  app->set_event_sink(nullptr);
  (*server)->stop();
  logging::flush();
  std::fflush(stderr);
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  pthread_setname_np(pthread_self(), "main");
  std::vector<std::string> args(argv, argv + argc);
  std::string address = "127.0.0.1:0";
  std::vector<std::string> rest = {args.empty() ? std::string("quorvel") : args[0]};
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--version") {
      std::printf("Quorvel v%s\n", QUORVEL_VERSION);
      return 0;
    }
    if (a == "--serve") {
      if (i + 1 < args.size() && !args[i + 1].starts_with("-") && !args[i + 1].starts_with("quorvel:")) address = args[++i];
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
    rest.push_back(a);
  }
  // The window comes with the desktop shell; until then every start serves over loopback.
  return run_serve(address, rest);
}

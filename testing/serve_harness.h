#pragma once
// End-to-end test helper: starts the real program in serve mode on a temporary home and
// talks to it over HTTP on loopback, as the interface does.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/budget.h"

namespace testing_support {

// A temporary home with its XDG folders; removed when dropped.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path data_home() const { return root_ / ".local/share"; }
  std::filesystem::path config_home() const { return root_ / ".config"; }
  std::filesystem::path runtime_dir() const { return root_ / "run"; }
  // The program's own folder: data.db, thumbnails/, logs/.
  std::filesystem::path app_dir() const;
  // The environment the program is started with (HOME, XDG_*, TZ, LANG…).
  std::vector<std::string> environment() const;
  std::vector<std::pair<std::string, std::string>> extra_env;

 private:
  std::filesystem::path root_;
};

struct HttpResponse {
  unsigned status = 0;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string header(std::string_view name) const;
};

struct Event {
  std::string name;
  std::string data;
};

// Every duration below is a base budget, stretched with the machine's load (testing/budget.h).

// How a run of the program ended, for starts that are expected to end by themselves.
struct ProgramRun {
  int status = -1;  // exit status; 128+signal when killed; -1 when it did not end in time
  std::string out;
  std::string err;
};
ProgramRun run_program(const TempHome& home, std::vector<std::string> args,
                       std::chrono::milliseconds timeout = kHangBudget);
// The same for any program: argv[0] is its path.
ProgramRun run_command(const TempHome& home, std::vector<std::string> argv,
                       std::chrono::milliseconds timeout = kHangBudget);

struct StartOptions {
  unsigned open_file_limit = 0;  // when set, the program's RLIMIT_NOFILE (soft and hard)
  std::filesystem::path binary;  // when set, the program is started from here (a copy elsewhere)
};

class ServeProcess {
 public:
  // Starts `quorvel --serve 127.0.0.1:0` and waits for its URL line (nullptr and a message on failure).
  static std::unique_ptr<ServeProcess> start(const TempHome& home, std::vector<std::string> extra_args = {},
                                             std::string* failure = nullptr, StartOptions options = {});
  ~ServeProcess();

  int pid() const { return pid_; }
  uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }
  const std::string& url_line() const { return url_line_; }

  // POST /ipc/<command> with a JSON body; answers the parsed {"status",…} envelope.
  nlohmann::json call(std::string_view command, const nlohmann::json& args = nlohmann::json::object());
  HttpResponse request(std::string_view method, std::string_view target, std::string body = {},
                       std::vector<std::pair<std::string, std::string>> headers = {}, bool with_token = true);

  // Every event received so far on /events (the stream is opened before start() returns).
  std::vector<Event> events();
  std::optional<Event> wait_for_event(std::string_view name, std::chrono::milliseconds timeout = kHangBudget);
  // The events named `name`, in the order they came, once there are `count` of them (or what came
  // when the time is up): what a test saw arrive on disk may still be on its way as an event.
  std::vector<Event> wait_for_events(std::string_view name, std::size_t count,
                                     std::chrono::milliseconds timeout = kHangBudget);

  // SIGTERM, then waits; answers the exit status (128+signal when killed by a signal). The program
  // ends through main, so the sanitizer build checks for leaks there: a report fails the test.
  int stop(std::chrono::milliseconds grace = std::chrono::seconds(30));
  // What the program wrote to standard error so far.
  std::string stderr_text() const;

 private:
  ServeProcess() = default;
  void read_events();

  int pid_ = -1;
  uint16_t port_ = 0;
  std::string token_;
  std::string url_line_;
  std::filesystem::path stderr_path_;
  int events_fd_ = -1;
  std::thread events_thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Event> events_;
};

// Path of the program under test.
std::filesystem::path quorvel_binary();

}  // namespace testing_support

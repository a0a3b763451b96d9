/*
 * Runs a program in a throw-away home with an environment built from scratch, either to its end
 * with its output captured, or as a server that tests talk to over loopback HTTP. For a server,
 * start() spawns the child, takes port and token from the URL line on its standard output, opens
 * the event stream and only then starts a reader thread. That thread appends events to a list
 * under a mutex, and the waiting calls scan this list. stop() ends the child first and the reader
 * second. Both ways of running search the child's standard error for sanitizer reports.
 */
#include "testing/serve_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

extern char** environ;

namespace testing_support {
namespace fs = std::filesystem;

namespace {

// Gives a blocking socket that the caller must close, or -1 when nothing could be opened or
// connected.
int connect_loopback(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// send() may take only part of the data, so the loop drops what went out and sends the rest.
// MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE could end the whole
// test program.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast matters: tolower is undefined for negative values, which a plain char above 127 can
  // be.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// The environment variable wins over the path compiled in, so the same test build can be pointed
// at another binary.
fs::path quorvel_binary() {
  if (const char* env = std::getenv("QUORVEL_BINARY")) return env;
  return QUORVEL_BINARY_PATH;
}

TempHome::TempHome() {
  std::random_device rd;
  // Two random draws are joined into 64 bits, written as 16 hex digits, so that test programs
  // running side by side get separate homes.
  root_ = fs::temp_directory_path() / fmt::format("quorvel-test-{:016x}", (uint64_t(rd()) << 32) | rd());
  fs::create_directories(data_home());
  fs::create_directories(config_home());
  fs::create_directories(runtime_dir());
  // A runtime directory is expected to be open to its owner alone (mode 0700), whatever the umask
  // left on it.
  fs::permissions(runtime_dir(), fs::perms::owner_all);
}

TempHome::~TempHome() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(root_, ec);
}

fs::path TempHome::app_dir() const { return data_home() / QUORVEL_IDENTIFIER_TEXT; }

// The child inherits nothing by default: it sees these fixed entries, the few variables copied
// below and extra_env. A variable set in the developer's shell therefore doesn't reach it unless
// it is named here.
std::vector<std::string> TempHome::environment() const {
  std::vector<std::string> env = {
      "HOME=" + root_.string(),
      "XDG_DATA_HOME=" + data_home().string(),
      "XDG_CONFIG_HOME=" + config_home().string(),
      "XDG_RUNTIME_DIR=" + runtime_dir().string(),
      "PATH=/usr/bin:/bin",
  };
  for (const char* keep : {"TZ", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* v = std::getenv(keep)) env.push_back(fmt::format("{}={}", keep, v));
  }
  bool has_lang = false;
  for (const auto& [k, v] : extra_env) {
    env.push_back(k + "=" + v);
    // Any one of the three language variables from the test suppresses the default, so
    // LANG=C.UTF-8 is not mixed into a language the test chose.
    has_lang = has_lang || k == "LANG" || k == "LANGUAGE" || k == "LC_ALL";
  }
  if (!has_lang) env.emplace_back("LANG=C.UTF-8");
  // The remote hosts stay on loopback unless a test names its own server: a port nothing listens
  // on, so a background refresh fails at once instead of reaching out.
  for (const char* host :
       {"QUORVEL_ZINDO_API_BASE", "QUORVEL_ZINDO_DOWNLOAD_HOST", "QUORVEL_ZINDO_WEB_BASE", "QUORVEL_UPDATE_BASE"}) {
    bool given = false;
    for (const auto& entry : extra_env) given = given || entry.first == host;
    if (!given) env.push_back(fmt::format("{}=https://127.0.0.1:9", host));
  }
  return env;
}

// Names are compared without regard to case. The first match wins, and an absent header gives an
// empty string, just as one with an empty value does.
std::string HttpResponse::header(std::string_view name) const {
  const std::string wanted = lower(name);
  for (const auto& [k, v] : headers)
    if (lower(k) == wanted) return v;
  return {};
}

namespace {

// Sanitizer reports (a leak found at exit among them) fail the test that ran the program.
void check_sanitizer_reports(const std::string& err) {
  // ADD_FAILURE marks the test as failed without leaving the function, so callers still finish
  // their clean-up and return their result. The excerpt starts at the first place the mark occurs
  // and is cut at 4000 characters.
  for (const char* mark : {"ERROR: LeakSanitizer", "ERROR: AddressSanitizer", "runtime error: "}) {
    const auto at = err.find(mark);
    if (at != std::string::npos) ADD_FAILURE() << "the program reported:\n" << err.substr(at, 4000);
  }
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs args[0] with the arguments and the home's environment; posix_spawn's result.
int spawn(pid_t& pid, std::vector<std::string>& args, const TempHome& home, const posix_spawn_file_actions_t& actions) {
  // posix_spawn wants arrays of char pointers closed by a null. These point into the strings of
  // args and env_strings, so both must stay alive and unchanged until the call returns. args[0] is
  // used as a path as it stands, with no search through PATH.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto env_strings = home.environment();
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  return posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
}

// For example, a child killed at the deadline gives code 137 (128 + 9 for SIGKILL) with in_time
// false.
struct ChildEnd {
  int code;      // the exit status, or 128 + the signal that ended it
  bool in_time;  // false: it was still running at the deadline and has been killed
};

// Waits for the child until the budget is spent, then kills it; the child is reaped either way.
ChildEnd wait_child(pid_t pid, std::chrono::milliseconds timeout) {
  int status = 0;
  Deadline deadline(timeout);
  pid_t done = 0;
  // waitpid with WNOHANG answers 0 while the child still runs, so done stays 0 only when the
  // deadline ended the loop. The child is asked before the clock, so one that has already ended
  // counts as in time even with the budget spent.
  while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && !deadline.expired())
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (done == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), done != 0};
}

}  // namespace

ProgramRun run_program(const TempHome& home, std::vector<std::string> args, std::chrono::milliseconds timeout) {
  args.insert(args.begin(), quorvel_binary().string());
  return run_command(home, std::move(args), timeout);
}

ProgramRun run_command(const TempHome& home, std::vector<std::string> args, std::chrono::milliseconds timeout) {
  ProgramRun run;
  // A tag for each run keeps several runs in one home from overwriting each other's output.
  const std::string tag = std::to_string(std::random_device{}());
  const fs::path out_path = home.root() / ("run-out-" + tag + ".txt");
  const fs::path err_path = home.root() / ("run-err-" + tag + ".txt");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Output goes to files and not pipes: a child that writes a lot can't block on a full pipe while
  // this side merely waits for it to end.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int rc = spawn(pid, args, home, actions);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return run;
  // status keeps its -1 when the child overran. What it wrote until then is still read below,
  // which helps to explain the hang.
  if (const ChildEnd end = wait_child(pid, timeout); end.in_time) run.status = end.code;
  run.out = read_file(out_path);
  run.err = read_file(err_path);
  check_sanitizer_reports(run.err);
  return run;
}

std::unique_ptr<ServeProcess> ServeProcess::start(const TempHome& home, std::vector<std::string> extra_args,
                                                  std::string* failure, StartOptions options) {
  // Returning through here also drops p, whose destructor stops a child that is already running,
  // so the failure paths after the spawn leave no process behind.
  auto fail = [&](std::string message) -> std::unique_ptr<ServeProcess> {
    if (failure) *failure = std::move(message);
    return nullptr;
  };
  std::unique_ptr<ServeProcess> p(new ServeProcess());
  p->stderr_path_ = home.root() / fmt::format("stderr-{}.txt", std::random_device{}());

  int out_pipe[2];
  // Close-on-exec keeps both original pipe ends out of the child. The dup2 action below makes a
  // copy on standard output without that flag, and that copy is all the child keeps.
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return fail("pipe failed");
  const int err_fd = ::open(p->stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

  std::string binary = options.binary.empty() ? quorvel_binary().string() : options.binary.string();
  std::vector<std::string> args = {binary, "--serve", "127.0.0.1:0"};
  if (options.open_file_limit != 0) {
    // prlimit sets the limit and then runs the program in its own place (same process).
    args.insert(args.begin(), {"/usr/bin/prlimit", fmt::format("--nofile={0}:{0}", options.open_file_limit)});
    // With a limit of 64 the command becomes prlimit --nofile=64:64 followed by the program and
    // its arguments. binary is changed only for the failure message. As prlimit replaces itself
    // with the program, pid_ is still the program's own.
    binary = args.front();
  }
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  const int rc = spawn(p->pid_, args, home, actions);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_fd);
  // The parent's copy of the write end is closed by now, so a child that dies early shows up below
  // as end of file and not as a wait for the whole budget.
  if (rc != 0) {
    ::close(out_pipe[0]);
    // The pid is unspecified after a failed spawn; -1 keeps the destructor from signalling some
    // other process.
    p->pid_ = -1;
    return fail(fmt::format("spawn of {} failed: {}", binary, rc));
  }

  // Set-up may take a while under the sanitizers; the URL line comes once it has finished.
  std::string line;
  Deadline deadline(kHangBudget);
  while (line.find('\n') == std::string::npos && !deadline.expired()) {
    pollfd pfd{out_pipe[0], POLLIN, 0};
    const int ready = ::poll(&pfd, 1, 1000);  // a second at a time: the budget may grow meanwhile
    if (ready < 0) break;
    if (ready == 0) continue;
    char buf[512];
    const ssize_t n = ::read(out_pipe[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out_pipe[0]);
  if (line.find('\n') == std::string::npos) {
    const std::string err = p->stderr_text();
    p->stop(std::chrono::seconds(5));
    return fail("no URL line from the program; stdout: " + line + "\nstderr: " + err);
  }
  p->url_line_ = line.substr(0, line.find('\n'));
  const auto port_at = p->url_line_.find("127.0.0.1:");
  const auto token_at = p->url_line_.find("token=");
  if (port_at == std::string::npos || token_at == std::string::npos) return fail("bad URL line: " + p->url_line_);
  p->port_ = static_cast<uint16_t>(std::stoi(p->url_line_.substr(port_at + 10)));
  p->token_ = p->url_line_.substr(token_at + 6);

  p->events_fd_ = connect_loopback(p->port_);
  if (p->events_fd_ < 0) return fail("cannot connect to the event stream");
  write_all(p->events_fd_, fmt::format("GET /events HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nX-Quorvel-Token: {}\r\n\r\n",
                                       p->port_, p->token_));
  // Wait for the stream's greeting so that no event emitted after start() is missed.
  std::string greeting;
  // Reading byte by byte stops exactly behind the greeting. A larger read could swallow the start
  // of the first event, which the reader thread would then never see.
  while (greeting.find(": connected\n\n") == std::string::npos) {
    char c;
    if (::read(p->events_fd_, &c, 1) != 1) return fail("event stream closed early");
    greeting += c;
  }
  // The thread holds a plain pointer to the object, which stays valid when the unique_ptr is
  // moved; stop() joins the thread before the object goes. Starting it last means the failure
  // paths above have no thread to end.
  p->events_thread_ = std::thread([raw = p.get()] { raw->read_events(); });
  return p;
}

// Runs on the reader thread until the stream closes or stop() shuts the socket down. A read can
// end in the middle of an event, so the unfinished tail stays in buffer until its blank line
// arrives.
void ServeProcess::read_events() {
  std::string buffer;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(events_fd_, chunk, sizeof chunk);
    if (n <= 0) break;
    buffer.append(chunk, static_cast<std::size_t>(n));
    for (auto end = buffer.find("\n\n"); end != std::string::npos; end = buffer.find("\n\n")) {
      std::string block = buffer.substr(0, end);
      buffer.erase(0, end + 2);
      Event ev;
      std::istringstream lines(block);
      for (std::string l; std::getline(lines, l);) {
        if (l.starts_with("event: "))
          ev.name = l.substr(7);
        else if (l.starts_with("data: "))
          ev.data += (ev.data.empty() ? "" : "\n") + l.substr(6);
      }
      // Blocks without an event name, such as comment lines, are not recorded.
      if (ev.name.empty()) continue;
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(ev));
      cv_.notify_all();
    }
  }
}

std::vector<Event> ServeProcess::events() {
  std::lock_guard lock(mutex_);
  return events_;
}

// Looks at all events since the start, so a second call with the same name gives the same first
// event again. To wait for a later one, use wait_for_events with a higher count.
std::optional<Event> ServeProcess::wait_for_event(std::string_view name, std::chrono::milliseconds timeout) {
  auto found = wait_for_events(name, 1, timeout);
  if (found.empty()) return std::nullopt;
  return found.front();
}

std::vector<Event> ServeProcess::wait_for_events(std::string_view name, std::size_t count,
                                                 std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  Deadline deadline(timeout);
  for (;;) {
    std::vector<Event> found;
    for (const auto& e : events_)
      if (e.name == name) found.push_back(e);
    // May hold more than count events, or fewer once the time is up, so callers must check the
    // size.
    if (found.size() >= count || deadline.expired()) return found;
    // The wait releases the mutex so that the reader can add events. It is capped at 200 ms so
    // that the deadline is looked at even when no event comes.
    cv_.wait_for(lock, std::chrono::milliseconds(200));
  }
}

// Each request has a connection of its own. status stays 0 when the connection fails or no
// complete response head arrives.
HttpResponse ServeProcess::request(std::string_view method, std::string_view target, std::string body,
                                   std::vector<std::pair<std::string, std::string>> headers, bool with_token) {
  HttpResponse res;
  const int fd = connect_loopback(port_);
  if (fd < 0) return res;
  // A program that stops answering fails the test instead of hanging it.
  const auto answer_budget = std::chrono::duration_cast<std::chrono::seconds>(budget(std::chrono::minutes(5)));
  timeval tv{static_cast<time_t>(answer_budget.count()), 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string req = fmt::format("{} {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\nContent-Length: {}\r\n",
                                method, target, port_, body.size());
  if (with_token) req += fmt::format("X-Quorvel-Token: {}\r\n", token_);
  for (const auto& [k, v] : headers) req += fmt::format("{}: {}\r\n", k, v);
  req += "\r\n";
  req += body;
  write_all(fd, req);
  std::string raw;
  char chunk[8192];
  // The request asks for Connection: close, so the end of the answer is simply the end of the
  // stream.
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) raw.append(chunk, static_cast<std::size_t>(n));
  ::close(fd);
  const auto head_end = raw.find("\r\n\r\n");
  if (head_end == std::string::npos || raw.size() < 12) return res;
  // In "HTTP/1.1 200 OK" the status code sits at offset 9 and is 3 characters long, hence the
  // minimum of 12 above.
  res.status = static_cast<unsigned>(std::stoi(raw.substr(9, 3)));
  std::istringstream head(raw.substr(0, head_end));
  std::string l;
  // Skips the status line, which is not a header.
  std::getline(head, l);
  while (std::getline(head, l)) {
    // getline splits at the newline only and leaves the carriage return at the end of the line.
    if (!l.empty() && l.back() == '\r') l.pop_back();
    const auto colon = l.find(':');
    if (colon == std::string::npos) continue;
    std::string value = l.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    res.headers.emplace_back(l.substr(0, colon), value);
  }
  // The body is kept as it came over the wire, with no transfer encoding undone.
  res.body = raw.substr(head_end + 4);
  return res;
}

nlohmann::json ServeProcess::call(std::string_view command, const nlohmann::json& args) {
  const HttpResponse res =
      request("POST", fmt::format("/ipc/{}", command), args.dump(), {{"Content-Type", "application/json"}});
  // The last argument turns parse exceptions off. An answer that isn't JSON, or none at all (http
  // is then 0), comes back as an envelope with status "transport", so a test sees it as an
  // ordinary mismatch.
  auto parsed = nlohmann::json::parse(res.body, nullptr, false);
  if (parsed.is_discarded()) return nlohmann::json{{"status", "transport"}, {"http", res.status}, {"body", res.body}};
  return parsed;
}

std::string ServeProcess::stderr_text() const { return read_file(stderr_path_); }

int ServeProcess::stop(std::chrono::milliseconds grace) {
  // Covers a failed spawn and a repeated call: the destructor runs stop() again after a test has
  // already done so.
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  const ChildEnd end = wait_child(pid_, grace);
  pid_ = -1;
  // Read only after the child has been reaped, because leak reports are written while it exits.
  check_sanitizer_reports(stderr_text());
  // The order matters: shutdown wakes the reader from a blocking read, join waits for it to leave,
  // and only then is the descriptor closed. Closing it earlier could let its number be reused
  // while the thread still reads from it.
  if (events_fd_ >= 0) ::shutdown(events_fd_, SHUT_RDWR);
  if (events_thread_.joinable()) events_thread_.join();
  if (events_fd_ >= 0) ::close(events_fd_);
  events_fd_ = -1;
  return end.code;
}

ServeProcess::~ServeProcess() { stop(std::chrono::seconds(30)); }

}  // namespace testing_support
